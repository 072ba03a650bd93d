/**
 * Turns whatever a request threw into an `AppError`. Knows the shapes the GraphQL client
 * produces (GraphQL errors, HTTP error answers, unreadable answers, protocol errors, fetch
 * failures) and tolerates plain objects of the same shape from other transports.
 */
import type { GraphQLFormattedError } from 'graphql';
import { AppError, EmptyResultError } from './appError';
import { isRefusalCode, REASON_CODES } from './codes';

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose =>
  typeof value === 'object' && value !== null;

const stringOr = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;

function isFormattedErrorList(value: unknown): value is readonly GraphQLFormattedError[] {
  return Array.isArray(value) && value.length > 0 && value.every(isObject);
}

function brandOf(error: Loose): string | null {
  // Apollo's error classes carry their name; plain objects from elsewhere usually do not.
  return typeof error.name === 'string' ? error.name : null;
}

function statusOf(error: Loose): number | null {
  for (const field of ['statusCode', 'status']) {
    const value = error[field];
    if (typeof value === 'number' && Number.isInteger(value) && value >= 100) return value;
  }
  return null;
}

/** The GraphQL errors inside an HTTP error answer's body, when it has any. */
function errorsInBody(bodyText: unknown): readonly GraphQLFormattedError[] | null {
  if (typeof bodyText !== 'string' || bodyText === '') return null;
  try {
    const body: unknown = JSON.parse(bodyText);
    return isObject(body) && isFormattedErrorList(body.errors) ? body.errors : null;
  } catch {
    return null;
  }
}

/**
 * The GraphQL errors an error carries: the errors of a GraphQL answer, or those in the body of
 * an HTTP error answer below 500 (a 5xx answer is a server failure whatever its body says).
 */
export function graphQLErrorsOf(error: unknown): readonly GraphQLFormattedError[] | null {
  if (!isObject(error)) return null;
  const brand = brandOf(error);
  // Protocol errors are a transport failure; an AggregateError's list holds ordinary errors.
  if (brand === 'CombinedProtocolErrors' || brand === 'AggregateError') return null;
  if (isFormattedErrorList(error.errors)) return error.errors;
  if (isFormattedErrorList(error.graphQLErrors)) return error.graphQLErrors;
  if (isObject(error.networkError)) return graphQLErrorsOf(error.networkError);
  const status = statusOf(error);
  if (status !== null && status < 500) return errorsInBody(error.bodyText);
  return null;
}

/** Reads the first error's code, reason and message. */
function firstErrorFacts(errors: readonly GraphQLFormattedError[]) {
  const first = errors[0];
  const extensions = isObject(first?.extensions) ? first.extensions : {};
  return {
    code: stringOr(extensions.code),
    reason: stringOr(extensions.reason),
    message: typeof first?.message === 'string' ? first.message.trim() : '',
  };
}

/** Classifies the errors of a GraphQL answer by the first error's `extensions.code`. */
export function classifyGraphQLErrors(
  errors: readonly GraphQLFormattedError[],
  details: { readonly status?: number | null; readonly cause?: unknown } = {},
): AppError {
  const { code, reason, message } = firstErrorFacts(errors);
  const kind = isRefusalCode(code) ? 'graphql' : 'server';
  return new AppError(kind, message, { code, reason, status: details.status, cause: details.cause });
}

function messageOf(error: unknown): string {
  return isObject(error) && typeof error.message === 'string' ? error.message : String(error);
}

export function classifyError(error: unknown): AppError {
  if (error instanceof AppError) return error;
  if (error instanceof EmptyResultError) {
    return new AppError('server', error.message, { cause: error });
  }
  if (!isObject(error)) return new AppError('network', messageOf(error), { cause: error });

  const errors = graphQLErrorsOf(error);
  const status = statusOf(error);
  if (errors !== null) return classifyGraphQLErrors(errors, { status, cause: error });

  // The older client wrapped transport failures; classify what is inside.
  if (isObject(error.networkError)) {
    const inner = classifyError(error.networkError);
    return new AppError(inner.kind, inner.message, {
      code: inner.code,
      reason: inner.reason,
      status: inner.status,
      cause: error,
    });
  }

  switch (brandOf(error)) {
    case 'ServerError':
    case 'ServerParseError':
    case 'CombinedProtocolErrors':
    case 'EmptyResultError':
      return new AppError('server', messageOf(error), { status, cause: error });
    case 'UnconventionalError':
      return classifyError(error.cause);
    case 'HostCommandError':
      // The host's own text (the keyring's message, say), not a network failure.
      return new AppError('host', typeof error.reason === 'string' ? error.reason : messageOf(error), { cause: error });
  }
  // An answer with an HTTP status, or a failure already marked by `serverFlagged`.
  if (status !== null || error.server === true) {
    return new AppError('server', messageOf(error), { status, cause: error });
  }
  // Fetch failures, aborts and offline: the request did not get an answer.
  return new AppError('network', messageOf(error), { cause: error });
}

/** "network" when the request did not reach the server; every answered failure is "server". */
export function failureOf(error: unknown): 'network' | 'server' {
  return classifyError(error).kind === 'network' ? 'network' : 'server';
}

/**
 * Wraps an async command so that a failure the server answered is marked `server: true` before
 * it is re-thrown, for the classroom kit's `failureKindOf`.
 */
export function serverFlagged<A extends unknown[], R>(
  command: (...args: A) => Promise<R>,
): (...args: A) => Promise<R> {
  return async (...args) => {
    try {
      return await command(...args);
    } catch (error) {
      throw flagged(error);
    }
  };
}

function flagged(error: unknown): unknown {
  if (failureOf(error) !== 'server') return error;
  if (isObject(error)) {
    if (error.server === true) return error;
    try {
      (error as { server?: boolean }).server = true;
      if (error.server === true) return error;
    } catch {
      // A frozen object: wrapped below.
    }
  }
  return classifyError(error);
}

/** The reason of a refusal (`extensions.reason`), or null. */
export function errorReason(error: unknown): string | null {
  const appError = classifyError(error);
  return appError.kind === 'graphql' ? appError.reason : null;
}

/** The back end does not know this device: the page is not at the classroom's address. */
export function isDeviceKeyMissing(error: unknown): boolean {
  return errorReason(error) === REASON_CODES.DEVICE_KEY_MISSING;
}

/** The class is only for its own teachers and students. */
export function isRoomForbidden(error: unknown): boolean {
  return errorReason(error) === REASON_CODES.ROOM_FORBIDDEN;
}

/** The code of a GraphQL error, refusal or not (`INTERNAL`, `FORBIDDEN`, …), or null. */
export function errorCode(error: unknown): string | null {
  return classifyError(error).code;
}
