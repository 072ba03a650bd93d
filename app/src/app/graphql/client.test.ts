import { gql } from '@apollo/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOGOUT, ME } from '../../api';
import {
  installSessionLostHandler,
  setSessionLostHandler,
  type SignedOut,
} from '../session';
import { createClassroomClient } from './client';
import type { HeaderSource } from './headers';

interface SentRequest {
  readonly url: string;
  readonly headers: Headers;
  readonly credentials: RequestCredentials | undefined;
  readonly method: string | undefined;
  readonly body: { query: string; variables: unknown; operationName: string };
}

type Answer = { status?: number; body: unknown; type?: string };

/** A fetch that records requests and answers each with what `respond` says, when it says so. */
function fakeFetch(respond: (request: SentRequest) => Answer | Promise<Answer>) {
  const sent: SentRequest[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const request: SentRequest = {
      url: String(input),
      headers: new Headers(init?.headers),
      credentials: init?.credentials,
      method: init?.method,
      body: JSON.parse(String(init?.body)) as SentRequest['body'],
    };
    sent.push(request);
    const answer = await respond(request);
    return new Response(JSON.stringify(answer.body), {
      status: answer.status ?? 200,
      headers: { 'content-type': answer.type ?? 'application/json' },
    });
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, sent };
}

const desktop = (token: string | null, deviceKey: string | null): HeaderSource => ({
  shell: 'desktop',
  getToken: async () => token,
  getDeviceKey: async () => deviceKey,
  schoolCode: () => 'never-sent',
});

const browser = (schoolCode: string | null): HeaderSource => ({
  shell: 'browser',
  getToken: () => Promise.reject(new Error('the browser has no stored token')),
  getDeviceKey: () => Promise.reject(new Error('the browser has no device key')),
  schoolCode: () => schoolCode,
});

const ME_ANSWER = {
  data: {
    me: {
      __typename: 'Viewer',
      id: 'u1',
      fullName: 'Lê Thu Hà',
      givenName: 'Hà',
      kind: 'TEACHER',
      roles: ['MAIN_TEACHER'],
      school: { __typename: 'School', code: 'thcs-an-binh', name: 'THCS An Bình' },
    },
    signedOutReason: null,
  },
};

describe('request headers per shell', () => {
  it.each<[string, HeaderSource, Record<string, string | null>, RequestCredentials]>([
    [
      'desktop with a stored token and a device key',
      desktop('tok-1', 'dev-key'),
      { authorization: 'Bearer tok-1', 'x-norvanta-device': 'dev-key', 'x-norvanta-surface': null, 'x-norvanta-school': null },
      'omit',
    ],
    [
      'desktop before signing in',
      desktop(null, 'dev-key'),
      { authorization: null, 'x-norvanta-device': 'dev-key', 'x-norvanta-surface': null },
      'omit',
    ],
    [
      'browser at a school address',
      browser('thcs-an-binh'),
      { authorization: null, 'x-norvanta-device': null, 'x-norvanta-surface': 'classroom', 'x-norvanta-school': 'thcs-an-binh' },
      'include',
    ],
    [
      'browser at an address without a school',
      browser(null),
      { 'x-norvanta-surface': 'classroom', 'x-norvanta-school': null },
      'include',
    ],
  ])('%s', async (_, headers, expected, credentials) => {
    const server = fakeFetch(() => ({ body: ME_ANSWER }));
    const client = createClassroomClient({ uri: 'https://api.test/edu/graphql', fetch: server.fetch, headers });
    await client.query({ query: ME });

    const [request] = server.sent;
    expect(request!.url).toBe('https://api.test/edu/graphql');
    expect(request!.method).toBe('POST');
    expect(request!.body.operationName).toBe('ClassroomMe');
    expect(request!.credentials).toBe(credentials);
    expect(request!.headers.get('x-requested-with')).toBe('norvanta');
    expect(request!.headers.get('x-request-id')).toMatch(/^w-[0-9a-f]{32}$/);
    for (const [name, value] of Object.entries(expected)) {
      expect([name, request!.headers.get(name)]).toEqual([name, value]);
    }
  });

  it('gives each operation its own request id and reads the token again for each', async () => {
    let token = 'first';
    const server = fakeFetch(() => ({ body: ME_ANSWER }));
    const client = createClassroomClient({
      fetch: server.fetch,
      headers: { ...desktop(null, null), getToken: async () => token },
    });
    await client.query({ query: ME, fetchPolicy: 'network-only' });
    token = 'second';
    await client.query({ query: ME, fetchPolicy: 'network-only' });

    const ids = server.sent.map((r) => r.headers.get('x-request-id'));
    expect(new Set(ids).size).toBe(2);
    expect(server.sent.map((r) => r.headers.get('authorization'))).toEqual([
      'Bearer first',
      'Bearer second',
    ]);
  });
});

describe('error inspection', () => {
  const refusal = (code: string, extensions: Record<string, unknown> = {}) => ({
    body: { data: null, errors: [{ message: 'no', extensions: { code, ...extensions } }] },
  });

  async function lostWith(answer: Answer, document: typeof ME | typeof LOGOUT = ME): Promise<(SignedOut | null)[]> {
    const lost: (SignedOut | null)[] = [];
    const server = fakeFetch(() => answer);
    const client = createClassroomClient({
      fetch: server.fetch,
      headers: browser(null),
      onSessionLost: (reason) => lost.push(reason),
    });
    const sending =
      document === LOGOUT
        ? client.mutate({ mutation: LOGOUT })
        : client.query({ query: document, fetchPolicy: 'network-only' });
    await expect(sending).rejects.toBeDefined();
    return lost;
  }

  it.each<[string, Answer, (SignedOut | null)[]]>([
    ['a revoked session (user_choice)', refusal('UNAUTHENTICATED', { reason: 'SESSION_REVOKED', revokedReason: 'user_choice' }), ['USER_CHOICE']],
    ['an expired session', refusal('UNAUTHENTICATED', { reason: 'SESSION_EXPIRED' }), ['EXPIRED']],
    ['UNAUTHENTICATED without a reason', refusal('UNAUTHENTICATED'), ['EXPIRED']],
    ['the wrong school host (reason unknown)', refusal('WRONG_SCHOOL_HOST'), [null]],
    ['an HTTP 401 whose body refuses the session', { status: 401, ...refusal('UNAUTHENTICATED') }, ['EXPIRED']],
    ['FORBIDDEN', refusal('FORBIDDEN'), []],
    ['INTERNAL', refusal('INTERNAL'), []],
    ['an HTTP 503', { status: 503, body: 'busy' }, []],
  ])('%s', async (_, answer, expected) => {
    expect(await lostWith(answer)).toEqual(expected);
  });

  it('an UNAUTHENTICATED answer to ClassroomLogout is not a lost session', async () => {
    expect(await lostWith(refusal('UNAUTHENTICATED'), LOGOUT)).toEqual([]);
    expect(
      await lostWith(refusal('UNAUTHENTICATED', { reason: 'SESSION_REVOKED', revokedReason: 'LOCKED' }), LOGOUT),
    ).toEqual([]);
  });
});

describe('stale-session guard in the pipeline', () => {
  const SESSION = gql`
    query ClassroomSessionProbe($n: Int) {
      session(n: $n) {
        id
        roomLocked
        controller {
          id
          fullName
        }
        micPolicy
        micPolicyVersion
      }
    }
  `;

  const answer = (roomLocked: boolean, controller: string, micPolicy: string, micPolicyVersion: number) => ({
    body: {
      data: {
        session: {
          __typename: 'ClassSession',
          id: 's1',
          roomLocked,
          controller: { __typename: 'RoomPerson', id: controller, fullName: `Người ${controller}` },
          micPolicy,
          micPolicyVersion,
        },
      },
    },
  });

  it('an answer issued first and arriving last does not overwrite the newer state in the cache', async () => {
    const releases: (() => void)[] = [];
    const server = fakeFetch(
      (request) =>
        new Promise<Answer>((resolve) => {
          const n = (request.body.variables as { n: number }).n;
          releases[n] = () =>
            resolve(n === 1 ? answer(false, 't1', 'OPEN', 4) : answer(true, 't2', 'LOCKED', 5));
        }),
    );
    const client = createClassroomClient({ fetch: server.fetch, headers: browser(null) });

    const first = client.query({ query: SESSION, variables: { n: 1 } });
    const second = client.query({ query: SESSION, variables: { n: 2 } });
    await vi.waitFor(() => expect(server.sent).toHaveLength(2));
    releases[2]!();
    await second;
    releases[1]!();
    const late = await first;

    const expected = { roomLocked: true, micPolicy: 'LOCKED', micPolicyVersion: 5, controller: { id: 't2' } };
    expect((late.data as { session: unknown }).session).toMatchObject(expected);
    expect((client.cache.extract() as Record<string, object>)['ClassSession:s1']).toMatchObject({
      roomLocked: true,
      micPolicy: 'LOCKED',
      micPolicyVersion: 5,
      controller: { __ref: 'RoomPerson:t2' },
    });
  });
});

describe('a lost session, end to end', () => {
  afterEach(() => {
    setSessionLostHandler(null);
  });

  it('a revoked session seen by any request empties the cache before sign-in opens, once for simultaneous answers', async () => {
    let revoked = false;
    const server = fakeFetch(() =>
      revoked
        ? {
            body: {
              data: null,
              errors: [{ message: 'revoked', extensions: { code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'PASSWORD_RESET' } }],
            },
          }
        : { body: ME_ANSWER },
    );
    const client = createClassroomClient({ fetch: server.fetch, headers: desktop('tok', 'dev') });
    await client.query({ query: ME });

    let signedOut: SignedOut | null = null;
    const visits: string[] = [];
    const tokens: (string | null)[] = [];
    installSessionLostHandler(client, {
      signIn: {
        signedOut: () => signedOut,
        reset: () => {
          signedOut = null;
        },
        setSignedOut: (reason) => {
          signedOut = reason;
        },
      },
      joinLink: { entered: () => false, ended: () => false, end: () => {} },
      setToken: async (token) => void tokens.push(token),
      toLogin: () => visits.push(`login, cached me: ${JSON.stringify(client.readQuery({ query: ME }))}`),
      toEnded: () => visits.push('ended'),
    });

    revoked = true;
    const answers = await Promise.allSettled([
      client.query({ query: ME, fetchPolicy: 'network-only', context: { queryDeduplication: false } }),
      client.query({ query: ME, fetchPolicy: 'network-only', context: { queryDeduplication: false } }),
    ]);
    expect(server.sent).toHaveLength(3);
    expect(answers.map((a) => a.status)).toEqual(['rejected', 'rejected']);
    await vi.waitFor(() => expect(visits).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 10));

    expect(visits).toEqual(['login, cached me: null']);
    expect(signedOut).toBe('PASSWORD_RESET');
    expect(tokens).toEqual([null]);
  });
});
