import { ApolloClient, ApolloLink, HttpLink, InMemoryCache, gql } from '@apollo/client';
import {
  CombinedGraphQLErrors,
  CombinedProtocolErrors,
  ServerError,
  UnconventionalError,
} from '@apollo/client/errors';
import { failureKeyOf, failureKindOf } from '@norvanta/classroom-kit';
import { describe, expect, it } from 'vitest';
import {
  AppError,
  EmptyResultError,
  classifyError,
  errorReason,
  failureOf,
  isDeviceKeyMissing,
  isRoomForbidden,
  isSessionError,
  serverFlagged,
} from '.';
import { headersLink } from '../../app/graphql/client';
import { callHost, type HostBridge } from '../shell/hostBridge';
import { createSessionSecrets } from '../shell/secrets';

const QUERY = gql`
  query ClassroomProbe {
    probe
  }
`;

const json = (body: unknown, status = 200, type = 'application/json'): Response =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), {
    status,
    headers: { 'content-type': type },
  });

const gqlError = (code: string, message = ` ${code} message `, more: object = {}) => ({
  errors: [{ message, extensions: { code, ...more } }],
  data: null,
});

/** What Apollo Client rejects with when the server (or the network) behaves as `respond`. */
async function apolloFailure(respond: () => Promise<Response>): Promise<unknown> {
  const client = new ApolloClient({
    cache: new InMemoryCache(),
    link: ApolloLink.from([new HttpLink({ uri: 'https://school.test/graphql', fetch: respond })]),
  });
  try {
    await client.query({ query: QUERY, fetchPolicy: 'network-only' });
  } catch (error) {
    return error;
  }
  throw new Error('the query did not fail');
}

describe('classifyError on what Apollo Client produces', () => {
  it.each<[string, () => Promise<Response>, string, string | null, number | null]>([
    ['fetch failure', () => Promise.reject(new TypeError('Failed to fetch')), 'network', null, null],
    ['HTTP 503 with a text body', async () => json('busy', 503, 'text/plain'), 'server', null, 503],
    ['HTTP 502 with GraphQL errors in a JSON body', async () => json(gqlError('FORBIDDEN'), 502), 'server', null, 502],
    ['HTTP 401 whose body refuses the session', async () => json(gqlError('UNAUTHENTICATED'), 401), 'graphql', 'UNAUTHENTICATED', 401],
    ['an unparsable answer', async () => json('<html>proxy</html>'), 'server', null, 200],
    ['an answer with neither data nor errors', async () => json({ hello: 1 }), 'server', null, 200],
    ['GraphQL FORBIDDEN', async () => json(gqlError('FORBIDDEN')), 'graphql', 'FORBIDDEN', null],
    ['GraphQL RATE_LIMITED', async () => json(gqlError('RATE_LIMITED')), 'graphql', 'RATE_LIMITED', null],
    ['GraphQL WRONG_SCHOOL_HOST', async () => json(gqlError('WRONG_SCHOOL_HOST')), 'graphql', 'WRONG_SCHOOL_HOST', null],
    ['GraphQL INTERNAL', async () => json(gqlError('INTERNAL')), 'server', 'INTERNAL', null],
    ['GraphQL UNAVAILABLE', async () => json(gqlError('UNAVAILABLE')), 'server', 'UNAVAILABLE', null],
    ['GraphQL error of an unknown code', async () => json(gqlError('TEAPOT')), 'server', 'TEAPOT', null],
    ['GraphQL error without a code', async () => json({ errors: [{ message: 'x' }] }), 'server', null, null],
    [
      'graphql-response+json error status with a GraphQL body',
      async () => json(gqlError('NOT_FOUND'), 404, 'application/graphql-response+json'),
      'graphql',
      'NOT_FOUND',
      null,
    ],
  ])('%s → %s %s', async (_, respond, kind, code, status) => {
    const appError = classifyError(await apolloFailure(respond));
    expect(appError).toBeInstanceOf(AppError);
    expect({ kind: appError.kind, code: appError.code, status: appError.status }).toEqual({
      kind,
      code,
      status,
    });
    expect(failureOf(appError)).toBe(kind === 'network' ? 'network' : 'server');
  });

  it('keeps the first error’s trimmed message and reason', async () => {
    const error = await apolloFailure(async () =>
      json({
        errors: [
          { message: '  Lớp này chỉ dành cho giáo viên và học sinh của lớp.  ', extensions: { code: 'FORBIDDEN', reason: 'ROOM_FORBIDDEN' } },
          { message: 'second', extensions: { code: 'INTERNAL' } },
        ],
        data: null,
      }),
    );
    const appError = classifyError(error);
    expect(appError.message).toBe('Lớp này chỉ dành cho giáo viên và học sinh của lớp.');
    expect(appError.reason).toBe('ROOM_FORBIDDEN');
    expect(isRoomForbidden(error)).toBe(true);
  });
});

describe('classifyError on a host command that failed', () => {
  // What the keyring says when none runs (QtKeychain over the Secret Service).
  const KEYRING = 'The name org.freedesktop.secrets was not provided by any .service files';
  const bridge: HostBridge = { invoke: () => Promise.reject(KEYRING), listen: () => () => {} };

  it('is its own kind with the host\'s text, also when it stops a request before it leaves', async () => {
    const secrets = createSessionSecrets(bridge);
    const client = new ApolloClient({
      cache: new InMemoryCache(),
      link: ApolloLink.from([
        headersLink({ shell: 'desktop', getToken: secrets.getToken, getDeviceKey: secrets.getDeviceKey, schoolCode: () => null }, () => 'r-1'),
        new HttpLink({ uri: 'https://school.test/graphql', fetch: () => Promise.reject(new TypeError('not sent')) }),
      ]),
    });
    const failure = await client.query({ query: QUERY, fetchPolicy: 'network-only' }).catch((error: unknown) => error);
    for (const error of [failure, await callHost(bridge, 'secret_get', { name: 'session-token' }).catch((e: unknown) => e)]) {
      const appError = classifyError(error);
      expect([appError.kind, appError.message]).toEqual(['host', KEYRING]);
      // Never worded as a network failure, and not retried as one.
      expect(failureOf(error)).toBe('server');
    }
  });
});

describe('classifyError on other shapes', () => {
  const response = (status: number) => new Response('', { status });
  it.each<[string, unknown, string, string | null]>([
    ['an AppError', new AppError('graphql', 'x', { code: 'NOT_FOUND' }), 'graphql', 'NOT_FOUND'],
    ['an empty result', new EmptyResultError(), 'server', null],
    ['an aborted request', new DOMException('aborted', 'AbortError'), 'network', null],
    ['a thrown string', 'offline', 'network', null],
    ['undefined', undefined, 'network', null],
    ['ServerError 500', new ServerError('x', { response: response(500), bodyText: '' }), 'server', null],
    ['protocol errors', new CombinedProtocolErrors([{ message: 'subgraph down' }]), 'server', null],
    ['an unconventional wrapper of a thrown plain object', new UnconventionalError({ x: 1 }), 'network', null],
    [
      'CombinedGraphQLErrors built directly',
      new CombinedGraphQLErrors({ errors: [{ message: 'no', extensions: { code: 'BAD_REQUEST' } }] }),
      'graphql',
      'BAD_REQUEST',
    ],
    ['the older client’s graphQLErrors', { graphQLErrors: [{ message: 'm', extensions: { code: 'NOT_FOUND' } }] }, 'graphql', 'NOT_FOUND'],
    ['the older client’s networkError with a status', { networkError: { statusCode: 504, message: 'x' } }, 'server', null],
    ['the older client’s networkError without one', { networkError: new TypeError('Failed to fetch') }, 'network', null],
    ['a failure marked by serverFlagged', { server: true, message: 'x' }, 'server', null],
    ['an AggregateError of fetch failures', new AggregateError([new TypeError('a')]), 'network', null],
  ])('%s → %s', (_, error, kind, code) => {
    const appError = classifyError(error);
    expect([appError.kind, appError.code]).toEqual([kind, code]);
  });

  it('an empty result reads "Máy chủ không trả kết quả"', () => {
    expect(classifyError(new EmptyResultError()).message).toBe('Máy chủ không trả kết quả');
  });
});

describe('refusal reasons', () => {
  const refusal = (code: string, reason?: string) =>
    new CombinedGraphQLErrors({ errors: [{ message: 'm', extensions: { code, reason } }] });

  it.each<[string, unknown, string | null, boolean, boolean]>([
    ['BAD_REQUEST + DEVICE_KEY_MISSING', refusal('BAD_REQUEST', 'DEVICE_KEY_MISSING'), 'DEVICE_KEY_MISSING', true, false],
    ['FORBIDDEN + ROOM_FORBIDDEN', refusal('FORBIDDEN', 'ROOM_FORBIDDEN'), 'ROOM_FORBIDDEN', false, true],
    ['FORBIDDEN without a reason', refusal('FORBIDDEN'), null, false, false],
    // A server failure's reason is not a refusal's: screens must not word it as one.
    ['INTERNAL + ROOM_FORBIDDEN', refusal('INTERNAL', 'ROOM_FORBIDDEN'), null, false, false],
    ['a network failure', new TypeError('Failed to fetch'), null, false, false],
  ])('%s', (_, error, reason, deviceKeyMissing, roomForbidden) => {
    expect(errorReason(error)).toBe(reason);
    expect(isDeviceKeyMissing(error)).toBe(deviceKeyMissing);
    expect(isRoomForbidden(error)).toBe(roomForbidden);
  });

  it.each([
    ['UNAUTHENTICATED', true],
    ['WRONG_SCHOOL_HOST', true],
    ['FORBIDDEN', false],
    [null, false],
  ])('isSessionError(%s) is %s', (code, expected) => {
    expect(isSessionError(code)).toBe(expected);
  });
});

describe('serverFlagged', () => {
  const failing = (error: unknown) => serverFlagged(async (_x: number) => Promise.reject(error));

  it('marks answered failures for the kit and leaves network failures alone', async () => {
    const http = new ServerError('x', { response: new Response('', { status: 503 }), bodyText: '' });
    const offline = new TypeError('Failed to fetch');
    const refused = new CombinedGraphQLErrors({ errors: [{ message: 'no', extensions: { code: 'FORBIDDEN' } }] });

    for (const [error, key] of [
      [http, 'saveErrServer'],
      [refused, 'saveErrServer'],
      [offline, 'saveErr'],
    ] as const) {
      const caught = await failing(error)(1).catch((e: unknown) => e);
      expect(caught).toBe(error);
      expect(failureKeyOf('saveErr', caught)).toBe(key);
    }
  });

  it('wraps a frozen failure instead of losing the mark', async () => {
    const frozen = Object.freeze({ statusCode: 500, message: 'x' });
    const caught = await failing(frozen)(1).catch((e: unknown) => e);
    expect(failureKindOf(caught)).toBe('server');
    expect((caught as Error).cause).toBe(frozen);
  });

  it('passes results and arguments through', async () => {
    const double = serverFlagged(async (x: number) => x * 2);
    await expect(double(21)).resolves.toBe(42);
  });
});
