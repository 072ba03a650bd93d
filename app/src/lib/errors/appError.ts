/**
 * The one error type screens look at.
 *
 * - `network`: the request never reached the server; the text asks to check the network.
 * - `server`: the server answered, but with a failure (HTTP error, unreadable answer, an empty
 *   result, a GraphQL error that is not a refusal); the text never blames the network.
 * - `graphql`: the server refused on purpose with one of the refusal codes; screens word it by
 *   `code`, `reason` or the server's `message`.
 * - `host`: a command of the desktop host failed before any request left (its credential store,
 *   for example, when no keyring runs); `message` is the host's own text, shown as it is.
 */
export type AppErrorKind = 'network' | 'server' | 'graphql' | 'host';

export interface AppErrorDetails {
  /** `extensions.code` of the first GraphQL error, when there was one. */
  readonly code?: string | null;
  /** `extensions.reason` of the first GraphQL error, when there was one. */
  readonly reason?: string | null;
  /** The HTTP status of an error answer. */
  readonly status?: number | null;
  readonly cause?: unknown;
}

export class AppError extends Error {
  readonly kind: AppErrorKind;
  readonly code: string | null;
  readonly reason: string | null;
  readonly status: number | null;

  constructor(kind: AppErrorKind, message: string, details: AppErrorDetails = {}) {
    super(message.trim(), details.cause === undefined ? undefined : { cause: details.cause });
    this.name = 'AppError';
    this.kind = kind;
    this.code = details.code ?? null;
    this.reason = details.reason ?? null;
    this.status = details.status ?? null;
  }

  /** The mark the classroom kit reads: anything the server answered counts as a server failure. */
  get server(): boolean {
    return this.kind !== 'network';
  }
}

export const EMPTY_RESULT_MESSAGE = 'Máy chủ không trả kết quả';

/** A request that needed a result got none. */
export class EmptyResultError extends Error {
  constructor(message: string = EMPTY_RESULT_MESSAGE) {
    super(message);
    this.name = 'EmptyResultError';
  }
}

/** The value, or an `EmptyResultError` when the server gave none where one was required. */
export function requireResult<T>(value: T | null | undefined): T {
  if (value === null || value === undefined) throw new EmptyResultError();
  return value;
}
