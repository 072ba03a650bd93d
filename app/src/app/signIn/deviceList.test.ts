import { describe, expect, it } from 'vitest';
import type { DeviceLimit, LoginDevice } from '../../api';
import { appT } from '../../i18n';
import { deviceRowsOf, whenText } from './deviceList';

const t = appT();

/** A version-7 UUID created at `iso`. */
function v7(iso: string, tail = '0'): string {
  const hex = Date.parse(iso).toString(16).padStart(12, '0');
  return `${hex.slice(0, 8)}-${hex.slice(8)}-7000-8000-${tail.padStart(12, '0')}`;
}

const device = (id: string, label: string, lastSeenAt: string | null, current = false): LoginDevice => ({
  id,
  label,
  platform: 'WINDOWS',
  lastSeenAt,
  current,
});

const limitOf = (others: LoginDevice[], current = device('here', 'Máy thử', null, true)): DeviceLimit => ({
  ticket: 't',
  maxDevices: 2,
  current,
  others,
});

describe('whenText in the school time zone', () => {
  // 00:30 on 14/12 in Hồ Chí Minh City, still 13/12 in UTC.
  const justAfterMidnight = Date.parse('2026-12-13T17:30:00Z');

  it.each([
    ['the same school day, though another UTC day', '2026-12-13T17:00:30Z', '00:00 hôm nay'],
    ['the school day before, though the same UTC day', '2026-12-13T16:59:00Z', '23:59 hôm qua'],
    ['two school days before', '2026-12-12T16:59:00Z', '23:59 ngày 12/12'],
    ['another month', '2026-11-30T01:05:00Z', '08:05 ngày 30/11'],
    ['another year', '2025-12-31T18:00:00Z', '01:00 ngày 01/01'],
  ])('%s', (_what, iso, expected) => {
    expect(whenText(t, Date.parse(iso), justAfterMidnight)).toBe(expected);
  });

  it('adds seconds on request', () => {
    expect(whenText(t, Date.parse('2026-12-13T12:02:05Z'), Date.parse('2026-12-13T13:00:00Z'), true)).toBe(
      '19:02:05 hôm nay',
    );
  });
});

describe('deviceRowsOf', () => {
  const now = Date.parse('2026-12-13T12:10:00Z'); // 19:10 in the school's zone
  const older = v7('2026-12-01T01:15:00Z', 'a');
  const newer = v7('2026-12-10T13:40:00Z', 'b');

  it('numbers devices of one label by creation, shows first use and seconds within a shared minute', () => {
    const rows = deviceRowsOf(
      limitOf([
        // The server lists the most recently used first; the newer device happens to be first.
        device(newer, 'Chrome trên Windows', '2026-12-13T12:02:48Z'),
        device(older, 'Chrome trên Windows', '2026-12-13T12:02:05Z'),
        device(v7('2026-11-01T00:00:00Z', 'c'), 'Safari trên iPad', '2026-12-13T12:02:30Z'),
      ]),
      now,
      t,
    );
    expect(rows.others).toEqual([
      {
        id: newer,
        title: 'Chrome trên Windows · máy 2',
        lastUsed: 'Dùng lần cuối 19:02:48 hôm nay',
        created: 'Vào lần đầu 20:40 ngày 10/12',
      },
      {
        id: older,
        title: 'Chrome trên Windows · máy 1',
        lastUsed: 'Dùng lần cuối 19:02:05 hôm nay',
        created: 'Vào lần đầu 08:15 ngày 01/12',
      },
      {
        id: v7('2026-11-01T00:00:00Z', 'c'),
        title: 'Safari trên iPad',
        lastUsed: 'Dùng lần cuối 19:02 hôm nay',
        created: null,
      },
    ]);
  });

  it('keeps minutes when same-label devices were last used in different minutes', () => {
    const rows = deviceRowsOf(
      limitOf([
        device(newer, 'Chrome trên Windows', '2026-12-13T12:03:01Z'),
        device(older, 'Chrome trên Windows', '2026-12-12T12:02:59Z'),
      ]),
      now,
      t,
    );
    expect(rows.others.map((row) => row.lastUsed)).toEqual([
      'Dùng lần cuối 19:03 hôm nay',
      'Dùng lần cuối 19:02 hôm qua',
    ]);
  });

  it('numbers the device in hand with the others and gives ids that are not version 7 no first use', () => {
    const rows = deviceRowsOf(
      limitOf(
        [device('dev-b', 'Máy thử', null), device(newer, 'Máy lớp', '2026-12-13T11:00:00Z')],
        device('dev-a', 'Máy thử', null, true),
      ),
      now,
      t,
    );
    expect(rows.current).toEqual({ id: 'dev-a', title: 'Máy thử · máy 1', lastUsed: null, created: null });
    expect(rows.others[0]).toEqual({ id: 'dev-b', title: 'Máy thử · máy 2', lastUsed: null, created: null });
    expect(rows.others[1]?.title).toBe('Máy lớp');
  });
});
