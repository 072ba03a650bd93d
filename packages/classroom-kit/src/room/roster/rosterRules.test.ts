import { describe, expect, it } from 'vitest';
import {
  defaultTab,
  lobbyItemsOf,
  rowsOfTab,
  shownTab,
  tabCounts,
  waitedOf,
  withPresence,
  type LobbyRow,
  type RosterPerson,
} from './rosterRules';

const person = (id: string, fullName: string, state: RosterPerson['state'], connecting = false): RosterPerson => ({
  id,
  fullName,
  state,
  locked: false,
  connecting,
  joinedAt: null,
  removed: false,
});

describe('the class list', () => {
  const rows = [
    person('a', 'Lê Minh An', 'NOT_JOINED'),
    person('b', 'Phạm Ngọc Ánh', 'WAITING'),
    person('c', 'Đỗ Thảo Chi', 'LEFT', true),
    person('d', 'Nguyễn Minh Đức', 'IN_ROOM'),
  ];

  it('puts students the media room has in class, except one the server has waiting, and clears connecting', () => {
    const merged = withPresence(rows, new Set(['a', 'b', 'c']));
    expect(merged.map((r) => [r.id, r.state, r.connecting])).toEqual([
      ['a', 'IN_ROOM', false],
      ['b', 'WAITING', false],
      ['c', 'IN_ROOM', false],
      ['d', 'IN_ROOM', false],
    ]);
    expect(tabCounts(merged)).toEqual({ in: 3, not: 1, left: 0 });
  });

  it.each([
    { counts: { in: 0, not: 2, left: 1 }, picked: null, want: 'not' },
    { counts: { in: 0, not: 0, left: 1 }, picked: null, want: 'left' },
    { counts: { in: 0, not: 0, left: 0 }, picked: null, want: 'in' },
    { counts: { in: 3, not: 2, left: 0 }, picked: 'not', want: 'not' },
    { counts: { in: 3, not: 2, left: 0 }, picked: 'left', want: 'in' },
  ] as const)('opens $want for $counts picked $picked', ({ counts, picked, want }) => {
    expect(shownTab(picked, counts)).toBe(want);
    if (picked === null) expect(defaultTab(counts)).toBe(want);
  });

  it('sorts by the given name and finds names typed without diacritics', () => {
    const all = [person('1', 'Trần Gia Bảo', 'IN_ROOM'), person('2', 'Vũ Thu Hà', 'IN_ROOM'), person('3', 'Nguyễn Minh Đức', 'IN_ROOM'), person('4', 'Lê Bảo An', 'IN_ROOM')];
    expect(rowsOfTab(all, 'in', '').map((r) => r.id)).toEqual(['4', '1', '3', '2']);
    expect(rowsOfTab(all, 'in', 'duc').map((r) => r.id)).toEqual(['3']);
    expect(rowsOfTab(all, 'in', 'ĐỨC').map((r) => r.id)).toEqual(['3']);
    expect(rowsOfTab(all, 'in', 'bao').map((r) => r.id)).toEqual(['4', '1']);
    expect(rowsOfTab(all, 'not', '')).toEqual([]);
  });
});

describe('the waiting room', () => {
  const entry = (id: string, status: LobbyRow['status'], reason: LobbyRow['reason'], at: string): LobbyRow => ({
    id,
    account: { id: `acc-${id}`, fullName: `Em ${id}` },
    reason,
    status,
    requestedAt: at,
    leftAt: reason === 'LEFT_FOCUS' ? '2026-12-14T02:03:00Z' : null,
  });

  it('shows only waiting students, oldest first, with another device and the focus-mode quit', () => {
    const items = lobbyItemsOf([
      entry('late', 'WAITING', 'OTHER_DEVICE', '2026-12-14T02:05:00Z'),
      entry('gone', 'ADMITTED', 'FIRST', '2026-12-14T02:00:00Z'),
      entry('early', 'WAITING', 'LEFT_FOCUS', '2026-12-14T02:01:00Z'),
    ]);
    expect(items.map((i) => [i.id, i.otherDevice, i.leftAt])).toEqual([
      ['early', false, Date.parse('2026-12-14T02:03:00Z')],
      ['late', true, null],
    ]);
  });

  it('tells whole minutes waited, or just now under one', () => {
    expect(waitedOf(0, 59_999)).toEqual({ key: 'justNow' });
    expect(waitedOf(0, 60_000)).toEqual({ key: 'waited', n: 1 });
    expect(waitedOf(0, 5 * 60_000 + 59_000)).toEqual({ key: 'waited', n: 5 });
  });
});
