/**
 * Why a join link did not open, read from the server's refusal. The session block of a refusal
 * comes from `extensions.target`; an invalid link never shows one, so that a refusal never
 * reveals whether a session exists behind a guessed token.
 */
import type { JoinTarget } from '../../api';
import { classifyError, graphQLErrorsOf } from '../../lib/errors';

export const JOIN_REFUSALS = [
  'LINK_INVALID',
  'LINK_EXPIRED',
  'LINK_NOT_YET_VALID',
  'LINK_REVOKED',
  'ACCOUNT_LOCKED',
  'RATE_LIMITED',
  'DEVICE_LIMIT_REACHED',
] as const;

export type JoinRefusal = (typeof JOIN_REFUSALS)[number];
export type JoinFailureKind = JoinRefusal | 'NETWORK' | 'SERVER';

export interface JoinFailure {
  readonly kind: JoinFailureKind;
  /** The session the link leads to, when the server named it (never for `LINK_INVALID`). */
  readonly target: JoinTarget | null;
  /** When the link becomes valid (`LINK_NOT_YET_VALID`). */
  readonly validFrom: string | null;
}

export const failureOfKind = (kind: JoinFailureKind): JoinFailure => ({ kind, target: null, validFrom: null });

/**
 * Only these are worth pressing "Thử lại" for: the link itself is fine (a device limit clears once
 * the person signs out on another device).
 */
export function canRetryJoin(kind: JoinFailureKind): boolean {
  return kind === 'RATE_LIMITED' || kind === 'DEVICE_LIMIT_REACHED' || kind === 'NETWORK' || kind === 'SERVER';
}

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose => typeof value === 'object' && value !== null;
const isText = (value: unknown): value is string => typeof value === 'string';

const TARGET_TEXTS = [
  'sessionId',
  'subjectId',
  'role',
  'title',
  'subjectName',
  'className',
  'schoolName',
  'startsAt',
  'endsAt',
  'opensAt',
] as const;
const TARGET_OPTIONAL_TEXTS = ['channelName', 'validFrom', 'validUntil'] as const;

/** A join target read from untrusted data (a refusal's extensions, stored state), or null. */
export function joinTargetOf(value: unknown): JoinTarget | null {
  if (!isObject(value)) return null;
  if (!TARGET_TEXTS.every((field) => isText(value[field]))) return null;
  const optional = (field: (typeof TARGET_OPTIONAL_TEXTS)[number]): string | null =>
    isText(value[field]) ? value[field] : null;
  const target: Record<string, unknown> = {};
  for (const field of TARGET_TEXTS) target[field] = value[field];
  for (const field of TARGET_OPTIONAL_TEXTS) target[field] = optional(field);
  return target as unknown as JoinTarget;
}

const isRefusal = (value: unknown): value is JoinRefusal =>
  (JOIN_REFUSALS as readonly unknown[]).includes(value);

/**
 * The failure a redeem (or status read) ended with: no answer → `NETWORK`; a refusal reason →
 * that reason; otherwise by code (`RATE_LIMITED`, `NOT_FOUND` → `LINK_INVALID`), else `SERVER`.
 */
export function joinFailureOf(error: unknown): JoinFailure {
  const appError = classifyError(error);
  if (appError.kind === 'network') return failureOfKind('NETWORK');
  const extensions = graphQLErrorsOf(error)?.[0]?.extensions;
  const facts: Loose = isObject(extensions) ? extensions : {};
  const reason = facts.reason ?? appError.reason;
  let kind: JoinFailureKind;
  if (isRefusal(reason)) kind = reason;
  else if (appError.code === 'RATE_LIMITED') kind = 'RATE_LIMITED';
  else if (appError.code === 'NOT_FOUND') kind = 'LINK_INVALID';
  else kind = 'SERVER';
  if (kind === 'LINK_INVALID') return failureOfKind(kind);
  return {
    kind,
    target: joinTargetOf(facts.target),
    validFrom: isText(facts.validFrom) ? facts.validFrom : null,
  };
}
