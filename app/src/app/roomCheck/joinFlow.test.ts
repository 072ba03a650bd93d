import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { JOIN_WAIT_MS } from '@norvanta/classroom-kit/room/check/index';
import type { ClassJoin } from '../../api';
import { AppError } from '../../lib/errors';
import { createJoinFlow, type JoinExit } from './joinFlow';

const SESSION = { id: 'l1', status: 'OPEN', subjectId: 'toan-4a', startsAt: '', endsAt: '', language: 'VI' } as const;
const TOKEN = { livekitUrl: 'ws://m', token: 'tk', participantId: 'a1', room: 'l1', startMuted: false };
const answer = (over: Partial<ClassJoin>): ClassJoin => ({
  outcome: 'TOKEN', token: TOKEN, session: SESSION, role: 'MAIN_TEACHER', otherDeviceLabel: null, canSwitch: false, opensAt: null, ...over,
});
const refusal = (code: string, reason: string | null = null) => new AppError('graphql', 'no', { code, reason: reason ?? undefined });

function world(answers: (ClassJoin | Error | 'hang')[], over: { linkSession?: boolean; yields?: boolean } = {}) {
  const exits: JoinExit[] = [];
  const calls: boolean[] = [];
  const announced: string[] = [];
  const flow = createJoinFlow({
    subjectId: 'toan-4a',
    linkSession: over.linkSession ?? false,
    claims: { announce: (key) => (announced.push(key), { key, tab: 't', at: 0 }), yieldsTo: () => over.yields ?? false },
    join: (switchDevice) => {
      calls.push(switchDevice);
      const next = answers.shift() ?? 'hang';
      if (next === 'hang') return new Promise(() => {});
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    },
    storeChoice: () => undefined,
    leave: (exit) => exits.push(exit),
  });
  return { flow, exits, calls, announced };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('joining from the device check', () => {
  it.each<[string, (ClassJoin | Error)[], { linkSession?: boolean; yields?: boolean }, unknown, boolean[]]>([
    ['a token enters the room with its connection and session', [answer({})], {}, { exit: { to: 'room', join: { connection: { url: 'ws://m', token: 'tk' }, session: SESSION } } }, [false]],
    ['a token without a session is a server failure', [answer({ session: null })], {}, { phase: { kind: 'failed', failure: 'server' } }, [false]],
    ['another device asks whether to switch', [answer({ outcome: 'OTHER_DEVICE_IN_ROOM', token: null, otherDeviceLabel: 'Máy tính lớp 4A' })], {}, { phase: { kind: 'switchAsk', device: 'Máy tính lớp 4A', switching: false, failed: false } }, [false]],
    ['a link session takes over at once', [answer({ outcome: 'OTHER_DEVICE_IN_ROOM', token: null }), answer({})], { linkSession: true }, { exit: { to: 'room' } }, [false, true]],
    ['a link session yields to a newer tab', [answer({ outcome: 'OTHER_DEVICE_IN_ROOM', token: null })], { linkSession: true, yields: true }, { exit: { to: 'otherTab' } }, [false]],
    ['not open yet goes home with the opening time', [answer({ outcome: 'NOT_OPEN', token: null, session: null, opensAt: '2026-12-14T02:00:00Z' })], {}, { exit: { to: 'home', why: 'notOpen', opensAt: '2026-12-14T02:00:00Z' } }, [false]],
    ['ended goes home', [answer({ outcome: 'ENDED', token: null, session: null })], {}, { exit: { to: 'home', why: 'ended' } }, [false]],
    ['a forbidden refusal goes home', [refusal('FORBIDDEN', 'ROOM_FORBIDDEN')], {}, { exit: { to: 'home', why: 'forbidden' } }, [false]],
    ['a revoked link says so', [refusal('UNAUTHENTICATED', 'LINK_REVOKED')], {}, { phase: { kind: 'linkRefused', heading: 'joinCancelled' } }, [false]],
    ['a network failure', [new AppError('network', 'down')], {}, { phase: { kind: 'failed', failure: 'network' } }, [false]],
    ['a server error', [refusal('INTERNAL')], {}, { phase: { kind: 'failed', failure: 'server' } }, [false]],
  ])('%s', async (_, answers, over, expected, calls) => {
    const w = world(answers, over);
    w.flow.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.calls).toEqual(calls);
    // Every join request is announced to the other tabs first.
    expect(w.announced).toHaveLength(calls.length);
    const want = expected as { exit?: Record<string, unknown>; phase?: Record<string, unknown> };
    if (want.exit) expect(w.exits[0]).toMatchObject(want.exit);
    if (want.phase) {
      expect(w.flow.getSnapshot()).toEqual(want.phase);
      expect(w.exits).toEqual([]);
    }
  });

  it('a hanging join shows the band after 30 s and the button works again', async () => {
    const w = world(['hang', answer({})]);
    w.flow.press();
    w.flow.press();
    await vi.advanceTimersByTimeAsync(JOIN_WAIT_MS - 1);
    expect(w.flow.getSnapshot()).toEqual({ kind: 'joining' });
    await vi.advanceTimersByTimeAsync(1);
    expect(w.flow.getSnapshot()).toEqual({ kind: 'failed', failure: 'network' });
    w.flow.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.calls).toEqual([false, false]);
    expect(w.exits[0]).toMatchObject({ to: 'room' });
  });

  it('switching repeats the join with switchDevice; a failed switch stays in the dialog; staying goes home', async () => {
    const other = answer({ outcome: 'OTHER_DEVICE_IN_ROOM', token: null, otherDeviceLabel: 'PC' });
    const w = world([other, new AppError('network', 'down'), answer({})]);
    w.flow.press();
    await vi.advanceTimersByTimeAsync(0);
    w.flow.switchHere();
    expect(w.flow.getSnapshot()).toMatchObject({ kind: 'switchAsk', switching: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.flow.getSnapshot()).toEqual({ kind: 'switchAsk', device: 'PC', switching: false, failed: true });
    w.flow.switchHere();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.calls).toEqual([false, true, true]);
    expect(w.exits[0]).toMatchObject({ to: 'room' });

    const s = world([other]);
    s.flow.press();
    await vi.advanceTimersByTimeAsync(0);
    s.flow.stay();
    expect(s.exits).toEqual([{ to: 'home', why: 'stay' }]);
  });
});
