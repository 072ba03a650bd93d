/**
 * A stand-in for the school server's GraphQL endpoint: each operation is answered by a handler
 * named after it, and every request is recorded. A handler may answer `NETWORK_DOWN` to make
 * the request fail as if the server could not be reached, or return a promise to hold the answer.
 */
import type { Device, DeviceLimit, LoginResult, LoginStatus, Viewer } from './fixtureTypes';

export const NETWORK_DOWN: unique symbol = Symbol('network down');

export type GraphQLAnswer =
  | { readonly data: unknown }
  | { readonly errors: readonly unknown[]; readonly data?: unknown }
  | typeof NETWORK_DOWN;

export type OperationHandler = (variables: Record<string, unknown>) => GraphQLAnswer | Promise<GraphQLAnswer>;

export interface SentOperation {
  readonly operationName: string;
  readonly variables: Record<string, unknown>;
}

export interface FakeSchoolServer {
  readonly fetch: typeof globalThis.fetch;
  readonly sent: SentOperation[];
  sentOf(operationName: string): SentOperation[];
  /** Replaces or adds handlers. */
  answer(handlers: Record<string, OperationHandler>): void;
}

export function fakeSchoolServer(handlers: Record<string, OperationHandler> = {}): FakeSchoolServer {
  const table = { ...handlers };
  const sent: SentOperation[] = [];
  const fetch = async (_input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const body = JSON.parse(String(init?.body)) as SentOperation;
    const operation = { operationName: body.operationName, variables: body.variables ?? {} };
    sent.push(operation);
    const handler = table[operation.operationName];
    if (handler === undefined) throw new Error(`no answer for ${operation.operationName}`);
    const answer = await handler(operation.variables);
    if (answer === NETWORK_DOWN) throw new TypeError('Failed to fetch');
    return new Response(JSON.stringify(answer), {
      status: 200,
      headers: { 'content-type': 'application/json' },
    });
  };
  return {
    fetch: fetch as typeof globalThis.fetch,
    sent,
    sentOf: (name) => sent.filter((operation) => operation.operationName === name),
    answer: (more) => Object.assign(table, more),
  };
}

/** A GraphQL refusal or failure with `extensions`. */
export const refusal = (code: string, message = '', extensions: Record<string, unknown> = {}): GraphQLAnswer => ({
  errors: [{ message, extensions: { code, ...extensions } }],
  data: null,
});

export const VIEWER: Viewer = {
  __typename: 'Viewer',
  id: 'acc-1',
  fullName: 'Nguyễn Thị Lan',
  givenName: 'Lan',
  kind: 'TEACHER',
  roles: ['TEACHER'],
  school: { __typename: 'School', code: 'demo', name: 'Trường Tiểu học Norvanta' },
};

export const DEMO_SCHOOL = {
  __typename: 'School',
  code: 'demo',
  name: 'Trường Tiểu học Norvanta',
  logoUrl: '/edu/static/school-logo.svg',
} as const;

export const meAnswer = (me: Viewer | null, signedOutReason: string | null = null): GraphQLAnswer => ({
  data: { me, signedOutReason },
});

export const schoolAnswer = (school: typeof DEMO_SCHOOL | null): GraphQLAnswer => ({
  data: { schoolByCode: school },
});

export function device(id: string, label: string, lastSeenAt: string | null, current = false): Device {
  return { __typename: 'Device', id, label, platform: 'WEB', lastSeenAt, current };
}

export function deviceLimit(others: Device[], maxDevices = 2, ticket = 'ticket-device'): DeviceLimit {
  return {
    __typename: 'DeviceLimit',
    ticket,
    maxDevices,
    current: device('0190aaaa-0000-7000-8000-000000000000', 'Máy thử', null, true),
    others,
  };
}

export function loginResult(status: LoginStatus, fields: Partial<LoginResult> = {}): LoginResult {
  return {
    __typename: 'ClassroomLoginResult',
    status,
    message: null,
    sessionToken: null,
    passwordChangeTicket: null,
    pendingAccount: null,
    viewer: null,
    deviceLimit: null,
    fieldErrors: [],
    ...fields,
  };
}

/** An answer of one of the sign-in mutations. */
export const mutationAnswer = (field: string, result: LoginResult): GraphQLAnswer => ({
  data: { [field]: result },
});
