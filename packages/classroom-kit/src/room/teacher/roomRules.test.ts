import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RT_SPREAD_MS } from '../../logic/pacedRefetch';
import { createRoomReaders } from './roomReaders';
import {
  classClockOf,
  exitOfMessage,
  headCount,
  nameOf,
  presentStudents,
  readsOfMessage,
  RESYNC_READS,
  type PresenceRow,
} from './roomRules';

const staff = { teacherId: 'gv', assistantId: 'tg', viewerId: 'gv' };
const row = (id: string, state: PresenceRow['state']): PresenceRow => ({ id, fullName: `Tên ${id}`, state });

describe('who is present and how many', () => {
  it.each([
    { name: 'in class and working offline count', roster: [row('a', 'IN_ROOM'), row('b', 'OFFLINE_WORKING'), row('c', 'LEFT')], media: [], want: ['a', 'b'] },
    { name: 'media presence counts a student the server has not joined or left', roster: [row('a', 'NOT_JOINED'), row('b', 'LEFT')], media: ['a', 'b'], want: ['a', 'b'] },
    { name: 'a waiting student never counts, even in the media room', roster: [row('a', 'WAITING')], media: ['a'], want: [] },
    { name: 'staff and the viewer are not students', roster: [row('a', 'IN_ROOM')], media: ['gv', 'tg', 'a', 'x'], want: ['a', 'x'] },
    { name: 'before the roster: the media room alone', roster: null, media: ['a'], want: ['a'] },
  ])('$name', ({ roster, media, want }) => {
    expect([...presentStudents(roster, media, staff)].sort()).toEqual(want);
  });

  it('never shows fewer than the server counts until the roster is read', () => {
    const present = presentStudents(null, ['a'], staff);
    expect(headCount(present, false, 4)).toBe(4);
    expect(headCount(present, true, 4)).toBe(1);
    expect(headCount(presentStudents(null, ['a', 'b', 'c'], staff), false, 2)).toBe(3);
  });

  it('names a roster row first, then the staff, then the media room', () => {
    const sources = {
      roster: [row('a', 'IN_ROOM')],
      teacher: { id: 'gv', fullName: 'Nguyễn Thị Lan' },
      assistant: { id: 'tg', fullName: 'Trần Văn Minh' },
      media: new Map([['a', 'media a'], ['gv', 'media gv'], ['x', 'Khách']]),
    };
    expect(['a', 'gv', 'tg', 'x', 'y'].map((id) => nameOf(id, sources))).toEqual(['Tên a', 'Nguyễn Thị Lan', 'Trần Văn Minh', 'Khách', null]);
  });
});

describe('what a message makes the room read', () => {
  const loaded = { rosterLoaded: true, boardOpen: false };
  it.each([
    { type: 'lobby.changed', state: loaded, want: ['lobby'] },
    { type: 'lobby.changed', state: { rosterLoaded: false, boardOpen: false }, want: ['lobby', 'session'] },
    { type: 'roster.changed', state: { rosterLoaded: true, boardOpen: true }, want: ['roster', 'works', 'focus', 'removed'] },
    { type: 'session.changed', parts: ['board'], state: loaded, want: ['board'] },
    { type: 'session.changed', parts: ['nonsense'], state: loaded, want: ['session', 'board'] },
    { type: 'speak.changed', state: loaded, want: ['hands', 'session', 'roster!'] },
    { type: 'stage.changed', parts: ['session'], state: loaded, want: ['session', 'hands'] },
    { type: 'room.lock.changed', state: loaded, want: ['session'] },
    { type: 'host.changed', state: loaded, want: ['session'] },
    { type: 'mic.override.changed', state: loaded, want: ['session', 'roster'] },
    { type: 'class.board_ui.changed', state: loaded, want: ['entry'] },
    { type: 'chat.posted', state: loaded, want: [] },
    { type: 'something.else', state: loaded, want: [] },
  ])('$type $parts', ({ type, parts, state, want }) => {
    expect(readsOfMessage(type, parts, state).map((o) => o.read + (o.now ? '!' : ''))).toEqual(want);
  });

  it('leaves on an end and on another device taking over', () => {
    expect(exitOfMessage('session.ended', undefined)).toEqual({ kind: 'ended' });
    expect(exitOfMessage('device.superseded', 'Máy tính bảng')).toEqual({ kind: 'switched', deviceLabel: 'Máy tính bảng' });
    expect(exitOfMessage('device.superseded', '')).toEqual({ kind: 'switched', deviceLabel: null });
    expect(exitOfMessage('lobby.changed', undefined)).toBeNull();
  });
});

describe('paced re-reads', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('turns fifty lobby messages in a second into one read after the last, plus at most one trailing read', async () => {
    let resolveRead: () => void = () => {};
    const starts: number[] = [];
    const readers = createRoomReaders(() => ({
      lobby: () => {
        starts.push(Date.now());
        return new Promise<void>((resolve) => {
          resolveRead = resolve;
        });
      },
    }));
    const t0 = Date.now();
    for (let i = 0; i < 50; i += 1) {
      readers.apply(readsOfMessage('lobby.changed', undefined, { rosterLoaded: true, boardOpen: false }));
      vi.advanceTimersByTime(20);
    }
    const lastMessage = Date.now();
    await vi.advanceTimersByTimeAsync(RT_SPREAD_MS * 3);
    resolveRead();
    await vi.advanceTimersByTimeAsync(RT_SPREAD_MS * 3);
    resolveRead();
    await vi.advanceTimersByTimeAsync(RT_SPREAD_MS * 3);
    expect(starts.length).toBeGreaterThanOrEqual(1);
    expect(starts.length).toBeLessThanOrEqual(2);
    expect(starts.at(-1)!).toBeGreaterThanOrEqual(lastMessage);
    expect(starts[0]!).toBeGreaterThan(t0);
    readers.stop();
  });

  it('reads every list once at once on a resync', () => {
    const read: string[] = [];
    const runs = Object.fromEntries(RESYNC_READS.map((r) => [r, () => read.push(r)]));
    const readers = createRoomReaders(() => runs);
    readers.readNow(RESYNC_READS);
    expect(read).toEqual([...RESYNC_READS]);
    readers.stop();
  });
});

describe('the class clock', () => {
  const start = Date.parse('2026-12-14T02:00:00Z');
  const min = 60_000;
  it.each([
    { name: 'no end, before the start', now: start - 5 * min, end: null, want: { key: 'live', vars: { t: '00:00' } } },
    { name: 'no end, minutes in', now: start + 3 * min + 7_000, end: null, want: { key: 'live', vars: { t: '03:07' } } },
    { name: 'no end, past an hour', now: start + 62 * min + 5_000, end: null, want: { key: 'live', vars: { t: '1:02:05' } } },
    { name: 'minutes left round up', now: start, end: start + 42 * min + 1, want: { key: 'left', short: '43m', minutes: 43, warn: false } },
    { name: 'hours and minutes', now: start, end: start + 103 * min, want: { key: 'left', short: '1h43m', minutes: 103, warn: false } },
    { name: 'whole hours', now: start, end: start + 120 * min, want: { key: 'left', short: '2h', minutes: 120, warn: false } },
    { name: 'five minutes warn', now: start, end: start + 5 * min, want: { key: 'left', short: '5m', minutes: 5, warn: true } },
    { name: 'just over', now: start + 10_000, end: start, want: { key: 'overtimeBy', vars: { n: 1 } } },
    { name: 'well over', now: start + 7 * min + 30_000, end: start, want: { key: 'overtimeBy', vars: { n: 7 } } },
  ])('$name', ({ now, end, want }) => {
    expect(classClockOf(now, start, end)).toEqual(want);
  });
});
