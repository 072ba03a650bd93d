/**
 * Keeps an answer that was overtaken from undoing newer class-session state.
 *
 * Every operation gets an increasing issue number when it enters the pipeline. Each
 * `ClassSession` (with a string id) anywhere in an answer is compared with what was last applied
 * for that id:
 * - `micPolicy` travels with `micPolicyVersion`: an answer with a lower version gets the applied
 *   policy and version instead of its own;
 * - fields without a version of their own (`roomLocked`, `controller`, `hostLostAt`, and the
 *   caller's extra names) are compared per field by issue number: an answer issued before the
 *   one that last applied the field gets the applied value. Only fields present in an answer
 *   count, so a small read of a session does not make a later full read look old.
 */

export const VOLATILE_SESSION_FIELDS: readonly string[] = ['roomLocked', 'controller', 'hostLostAt'];

const SESSION_TYPENAME = 'ClassSession';

export interface StaleMicGuard {
  /** Numbers an operation as it enters the pipeline. */
  issue(): number;
  /** The answer data of operation `issue`, with overtaken session fields replaced. */
  check<T>(data: T, issue: number): T;
}

interface AppliedMic {
  readonly version: number;
  readonly policy: unknown;
  readonly hasPolicy: boolean;
}

interface AppliedField {
  readonly value: unknown;
  readonly issue: number;
}

interface SessionMarks {
  mic: AppliedMic | null;
  readonly fields: Map<string, AppliedField>;
}

type Plain = Record<string, unknown>;

const isPlain = (value: unknown): value is Plain =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const has = (object: Plain, field: string): boolean =>
  Object.prototype.hasOwnProperty.call(object, field);

export function createStaleMicGuard(extraVolatile: readonly string[] = []): StaleMicGuard {
  const volatile = [...new Set([...VOLATILE_SESSION_FIELDS, ...extraVolatile])];
  const sessions = new Map<string, SessionMarks>();
  let issued = 0;

  const marksOf = (id: string): SessionMarks => {
    let marks = sessions.get(id);
    if (marks === undefined) {
      marks = { mic: null, fields: new Map() };
      sessions.set(id, marks);
    }
    return marks;
  };

  /** Replacements for one session object; null when it stands as it is. */
  const correct = (session: Plain, id: string, issue: number): Plain | null => {
    const marks = marksOf(id);
    const replaced: Plain = {};
    let changed = false;

    const version = session.micPolicyVersion;
    if (typeof version === 'number') {
      const applied = marks.mic;
      if (applied !== null && version < applied.version) {
        replaced.micPolicyVersion = applied.version;
        if (has(session, 'micPolicy') && applied.hasPolicy) replaced.micPolicy = applied.policy;
        changed = true;
      } else {
        const carries = has(session, 'micPolicy');
        const keepsKnown = !carries && applied?.version === version && applied.hasPolicy;
        marks.mic = {
          version,
          policy: carries ? session.micPolicy : keepsKnown ? applied.policy : undefined,
          hasPolicy: carries || keepsKnown,
        };
      }
    }

    for (const field of volatile) {
      if (!has(session, field)) continue;
      const applied = marks.fields.get(field);
      if (applied !== undefined && issue < applied.issue) {
        replaced[field] = applied.value;
        changed = true;
      } else {
        marks.fields.set(field, { value: session[field], issue });
      }
    }

    return changed ? { ...session, ...replaced } : null;
  };

  const walk = (value: unknown, issue: number): unknown => {
    if (Array.isArray(value)) {
      let copy: unknown[] | null = null;
      value.forEach((item, index) => {
        const checked = walk(item, issue);
        if (checked !== item) {
          copy ??= value.slice();
          copy[index] = checked;
        }
      });
      return copy ?? value;
    }
    if (!isPlain(value)) return value;

    let object: Plain = value;
    for (const [field, child] of Object.entries(value)) {
      const checked = walk(child, issue);
      if (checked !== child) {
        if (object === value) object = { ...value };
        object[field] = checked;
      }
    }
    if (object.__typename === SESSION_TYPENAME && typeof object.id === 'string') {
      return correct(object, object.id, issue) ?? object;
    }
    return object;
  };

  return {
    issue: () => {
      issued += 1;
      return issued;
    },
    check: <T>(data: T, issue: number): T => walk(data, issue) as T,
  };
}
