/**
 * The page's GraphQL client. Requests pass, in this order: error inspection → headers →
 * stale-session guard → HTTP. (The guard numbers each operation as it enters the pipeline and
 * checks its answer at its own stage.)
 */
import { ApolloClient, ApolloLink, HttpLink, type InMemoryCache } from '@apollo/client';
import type { GraphQLFormattedError } from 'graphql';
import { from, map, mergeMap, tap } from 'rxjs';
import { classifyGraphQLErrors, graphQLErrorsOf, isSessionError } from '../../lib/errors';
import { pageServerClock, type ServerClock } from '../../lib/schedule/serverClock';
import { GRAPHQL_URL } from '../../lib/shell';
import { reportSessionLost, signedOutFromErrors, type SignedOut } from '../session';
import { createClassroomCache } from './cache';
import {
  credentialsOf,
  pageHeaderSource,
  requestFactsOf,
  requestHeadersOf,
  type HeaderSource,
} from './headers';
import { newRequestId } from './requestId';
import { createStaleMicGuard, type StaleMicGuard } from './staleGuard';

/** Signing out handles its own answer: its refusal is not a lost session. */
export const LOGOUT_OPERATION = 'ClassroomLogout';

export interface ClassroomClientOptions {
  /** Defaults to the shell's `GRAPHQL_URL`. */
  readonly uri?: string;
  /** Defaults to the page's `fetch`, looked up per request. */
  readonly fetch?: typeof fetch;
  /** Shell and secrets for the request headers; defaults to this page's. */
  readonly headers?: HeaderSource;
  /** Where a lost session is reported; defaults to `reportSessionLost`. */
  readonly onSessionLost?: (reason: SignedOut | null) => unknown;
  /** Session fields without a version of their own, besides the guard's built-in ones. */
  readonly extraVolatile?: readonly string[];
  readonly cache?: InMemoryCache;
  /** Request id source; defaults to `newRequestId`. */
  readonly requestId?: () => string;
  /** Learns the server's time from each answer; defaults to the page's clock. */
  readonly serverClock?: ServerClock;
}

const ISSUE_CONTEXT_KEY = 'classroomIssue';

/** First stage: a refusal that means the session is gone goes down the single lost-session path. */
export function errorInspectionLink(
  onSessionLost: (reason: SignedOut | null) => unknown,
): ApolloLink {
  const inspect = (
    operation: ApolloLink.Operation,
    errors: readonly GraphQLFormattedError[] | null | undefined,
  ): void => {
    if (!errors || errors.length === 0) return;
    const appError = classifyGraphQLErrors(errors);
    if (appError.kind !== 'graphql' || !isSessionError(appError.code)) return;
    if (operation.operationName === LOGOUT_OPERATION) return;
    onSessionLost(signedOutFromErrors(errors));
  };
  return new ApolloLink((operation, forward) =>
    forward(operation).pipe(
      tap({
        next: (result) => inspect(operation, 'errors' in result ? result.errors : null),
        error: (error: unknown) => inspect(operation, graphQLErrorsOf(error)),
      }),
    ),
  );
}

/** Numbers operations in the order they enter the pipeline. */
export function issueStampLink(guard: StaleMicGuard): ApolloLink {
  return new ApolloLink((operation, forward) => {
    operation.setContext({ [ISSUE_CONTEXT_KEY]: guard.issue() });
    return forward(operation);
  });
}

/**
 * Second stage: headers and credentials for this shell, and a new request id. A failure to read
 * the stored secrets fails the request (it is not sent without them).
 */
export function headersLink(source: HeaderSource, requestId: () => string): ApolloLink {
  return new ApolloLink((operation, forward) =>
    from(requestFactsOf(source, requestId())).pipe(
      mergeMap((facts) => {
        operation.setContext(({ headers }) => ({
          headers: { ...headers, ...requestHeadersOf(source.shell, facts) },
          credentials: credentialsOf(source.shell),
        }));
        return forward(operation);
      }),
    ),
  );
}

/** Third stage: answers that were overtaken do not undo newer session state. */
export function staleGuardLink(guard: StaleMicGuard): ApolloLink {
  return new ApolloLink((operation, forward) => {
    const stamped: unknown = operation.getContext()[ISSUE_CONTEXT_KEY];
    const issue = typeof stamped === 'number' ? stamped : guard.issue();
    return forward(operation).pipe(
      map((result) =>
        'data' in result && result.data != null
          ? { ...result, data: guard.check(result.data, issue) }
          : result,
      ),
    );
  });
}

/**
 * Beside the pipeline: each HTTP answer's `Date` stamp sets the server clock that countdowns
 * follow. It only looks at answers, error answers included.
 */
export function serverClockLink(clock: ServerClock): ApolloLink {
  const look = (operation: ApolloLink.Operation): void => {
    const response = operation.getContext().response as { headers?: Partial<Headers> } | undefined;
    const headers = response?.headers;
    if (typeof headers?.get === 'function') clock.observeDateHeader(headers.get('date'));
  };
  return new ApolloLink((operation, forward) =>
    forward(operation).pipe(tap({ next: () => look(operation), error: () => look(operation) })),
  );
}

export function createClassroomClient(options: ClassroomClientOptions = {}): ApolloClient {
  const guard = createStaleMicGuard(options.extraVolatile);
  const pageFetch: typeof fetch = (input, init) => globalThis.fetch(input, init);
  const link = ApolloLink.from([
    issueStampLink(guard),
    errorInspectionLink(options.onSessionLost ?? reportSessionLost),
    headersLink(options.headers ?? pageHeaderSource, options.requestId ?? (() => newRequestId())),
    staleGuardLink(guard),
    serverClockLink(options.serverClock ?? pageServerClock()),
    new HttpLink({ uri: options.uri ?? GRAPHQL_URL, fetch: options.fetch ?? pageFetch }),
  ]);
  return new ApolloClient({ link, cache: options.cache ?? createClassroomCache() });
}
