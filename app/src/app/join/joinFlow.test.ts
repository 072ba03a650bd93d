import { describe, expect, it, vi } from 'vitest';
import { memoryStore } from '../../lib/shell/testing/fakeHostBridge';
import { TEACHER_TOKEN, redemption } from '../../testing/joinFixtures';
import { manualTimers } from '../../testing/manualTimers';
import { createJoinFlow, type JoinFlowDeps } from './joinFlow';
import { createJoinLinkStore } from './joinLinkStore';

/** A flow with a client whose answers the test gives, and a page that records what it did. */
function flowWith(options: { isHost?: boolean; redeem?: () => Promise<unknown>; status?: () => Promise<unknown> } = {}) {
  const timers = manualTimers();
  const listeners = new Set<() => void>();
  const mutate = vi.fn(options.redeem ?? (async () => ({ data: { redeemJoinLink: redemption('CLASS') } })));
  const query = vi.fn(options.status ?? (async () => ({ data: { joinLinkStatus: { state: 'OK', validFrom: null } } })));
  const replaced: string[] = [];
  const joinLink = createJoinLinkStore(() => memoryStore());
  joinLink.open(TEACHER_TOKEN);
  const deps: JoinFlowDeps = {
    client: { mutate, query } as unknown as JoinFlowDeps['client'],
    joinLink,
    isHost: options.isHost ?? true,
    desktopBrowser: true,
    studentWebUrl: null,
    hostSchoolCode: () => null,
    deviceInfo: async () => ({ platform: 'WINDOWS', label: 'Máy thử' }),
    setToken: async () => undefined,
    replaceSessionHeaders: () => ({}),
    pickCardSession: () => undefined,
    markResume: () => undefined,
    page: {
      launch: () => undefined,
      replace: (url) => void replaced.push(url),
      onLeft: (cb) => {
        listeners.add(cb);
        return () => listeners.delete(cb);
      },
      hasUserActivation: () => true,
      onFirstActivation: () => () => undefined,
    },
    timers,
    now: () => 0,
  };
  return { flow: createJoinFlow(deps), mutate, query, timers, listeners, replaced };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the join flow', () => {
  it('sends nothing when it is stopped in the same turn it started (a strict-mode remount)', async () => {
    const first = flowWith();
    first.flow.start(TEACHER_TOKEN);
    first.flow.stop();
    await settle();
    expect(first.mutate).not.toHaveBeenCalled();
  });

  it('starts once per token', async () => {
    const f = flowWith();
    f.flow.start(TEACHER_TOKEN);
    f.flow.start(TEACHER_TOKEN);
    await settle();
    expect(f.mutate).toHaveBeenCalledTimes(1);
    expect(f.flow.getSnapshot().view.kind).toBe('entering');
  });

  it('releases the app wait and the entering hold when it stops', async () => {
    const waiting = flowWith({ isHost: false });
    waiting.flow.start(TEACHER_TOKEN);
    await settle();
    expect(waiting.listeners.size).toBe(1);
    expect(waiting.timers.pending()).toBe(1);
    waiting.flow.stop();
    await settle();
    expect(waiting.listeners.size).toBe(0);
    expect(waiting.timers.pending()).toBe(0);
    expect(waiting.mutate).not.toHaveBeenCalled();

    const entering = flowWith();
    entering.flow.start(TEACHER_TOKEN);
    await settle();
    expect(entering.timers.pending()).toBe(1);
    entering.flow.stop();
    entering.timers.advance(10_000);
    expect(entering.replaced).toEqual([]);
  });

  it('retries only a failure that allows it, and one at a time', async () => {
    let answer: () => Promise<unknown> = async () => {
      throw new TypeError('Failed to fetch');
    };
    const f = flowWith({ redeem: () => answer() });
    f.flow.retry();
    f.flow.start(TEACHER_TOKEN);
    await settle();
    expect(f.flow.getSnapshot().view).toMatchObject({ kind: 'failure', failure: { kind: 'NETWORK' } });
    let release!: () => void;
    answer = () => new Promise((resolve) => (release = () => resolve({ data: { redeemJoinLink: redemption('CLASS') } })));
    f.flow.retry();
    f.flow.retry();
    await settle();
    expect(f.mutate).toHaveBeenCalledTimes(2);
    release();
    await settle();
    expect(f.flow.getSnapshot().view.kind).toBe('entering');

    answer = async () => {
      throw Object.assign(new Error('refused'), { errors: [{ message: 'x', extensions: { code: 'FORBIDDEN', reason: 'LINK_EXPIRED' } }] });
    };
    const expired = flowWith({ redeem: () => answer() });
    expired.flow.start(TEACHER_TOKEN);
    await settle();
    expect(expired.flow.getSnapshot().view).toMatchObject({ kind: 'failure', failure: { kind: 'LINK_EXPIRED' } });
    expired.flow.retry();
    await settle();
    expect(expired.mutate).toHaveBeenCalledTimes(1);
  });

  it('refreshes its clock only while it counts down, and stops the clock with the screen', async () => {
    const f = flowWith({
      redeem: async () => {
        throw Object.assign(new Error('refused'), {
          errors: [{ message: 'x', extensions: { code: 'FORBIDDEN', reason: 'LINK_NOT_YET_VALID', validFrom: '2026-12-13T09:00:00.000Z' } }],
        });
      },
    });
    f.flow.start(TEACHER_TOKEN);
    await settle();
    expect(f.timers.pending()).toBe(1);
    let published = 0;
    f.flow.subscribe(() => published++);
    f.timers.advance(90_000);
    expect(published).toBe(3);
    f.flow.stop();
    expect(f.timers.pending()).toBe(0);
  });
});
