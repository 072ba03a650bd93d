import { describe, expect, it } from 'vitest';
import { ME } from '../../api';
import { createServerClock } from '../../lib/schedule/serverClock';
import { createClassroomClient } from './client';

const answer = (status: number, date: string | null) => async () =>
  new Response(JSON.stringify(status === 200 ? { data: { me: null, signedOutReason: null } } : { errors: [{ message: 'x' }] }), {
    status,
    headers: { 'content-type': 'application/json', ...(date ? { date } : {}) },
  });

describe('the server clock beside the request pipeline', () => {
  it.each([
    ['an answer', 200],
    ['an error answer', 503],
  ])('learns the server time from the Date stamp of %s', async (_what, status) => {
    let mono = 0;
    const clock = createServerClock({ wall: () => 0, mono: () => mono });
    const client = createClassroomClient({
      uri: 'https://school.test/edu/graphql',
      fetch: answer(status, 'Mon, 14 Dec 2026 02:00:00 GMT'),
      headers: { shell: 'browser', getToken: async () => null, getDeviceKey: async () => null, schoolCode: () => null },
      onSessionLost: () => undefined,
      serverClock: clock,
    });
    await client.query({ query: ME, fetchPolicy: 'network-only' }).catch(() => undefined);
    mono = 1000;
    expect(clock.now()).toBe(Date.parse('2026-12-14T02:00:01.500Z'));
  });

  it('keeps the device clock when the answer carries no stamp', async () => {
    const clock = createServerClock({ wall: () => 42, mono: () => 0 });
    const client = createClassroomClient({
      uri: 'https://school.test/edu/graphql',
      fetch: answer(200, null),
      headers: { shell: 'browser', getToken: async () => null, getDeviceKey: async () => null, schoolCode: () => null },
      onSessionLost: () => undefined,
      serverClock: clock,
    });
    await client.query({ query: ME, fetchPolicy: 'network-only' });
    expect(clock.now()).toBe(42);
  });
});
