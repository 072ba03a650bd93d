/**
 * How the devices of an account are shown on the device admission screen, so that a person can
 * tell them apart: devices that share a label are numbered by creation order and show when they
 * first signed in; last-used times gain seconds where two such devices share the minute.
 */
import type { DeviceLimit, LoginDevice } from '../../api';
import type { AppT } from '../../i18n';
import { uuidV7Millis } from '../../lib/ids/uuidV7';
import { clockTimeOf, dayMonthOf, schoolClockOf, type SchoolClock } from '../../lib/schedule/schoolTime';

export interface DeviceRow {
  readonly id: string;
  readonly title: string;
  /** "Dùng lần cuối …", when the device was ever seen. */
  readonly lastUsed: string | null;
  /** "Vào lần đầu …", only for devices that share a label and carry a creation time. */
  readonly created: string | null;
}

export interface DeviceRows {
  readonly current: DeviceRow;
  /** In the server's order (most recently used first). */
  readonly others: readonly DeviceRow[];
}

/** "19:02 hôm nay", "19:02 hôm qua" or "19:02 ngày 13/12" in the school's time zone. */
export function whenText(t: AppT, at: number, now: number, withSeconds = false): string {
  const clock = schoolClockOf(at);
  const time = clockTimeOf(clock, withSeconds);
  const days = schoolClockOf(now).dayNumber - clock.dayNumber;
  if (days === 0) return t('s17.today', { time });
  if (days === 1) return t('s17.yesterday', { time });
  return t('s17.onDate', { time, date: dayMonthOf(clock) });
}

function timeOf(iso: string | null): number | null {
  if (iso === null) return null;
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
}

const minuteOf = (clock: SchoolClock): string =>
  `${clock.dayNumber}:${clock.hour}:${clock.minute}`;

/** For each device of a shared label, its number by ascending id (1-based). */
function numbersOf(devices: readonly LoginDevice[]): Map<string, number> {
  const byLabel = new Map<string, LoginDevice[]>();
  for (const device of devices) {
    byLabel.set(device.label, [...(byLabel.get(device.label) ?? []), device]);
  }
  const numbers = new Map<string, number>();
  for (const group of byLabel.values()) {
    if (group.length < 2) continue;
    const ids = group.map((device) => device.id.toLowerCase()).sort();
    group.forEach((device) => numbers.set(device.id, ids.indexOf(device.id.toLowerCase()) + 1));
  }
  return numbers;
}

/** Devices whose last use shares the minute with another device of the same label. */
function needsSecondsOf(devices: readonly LoginDevice[]): Set<string> {
  const seen = new Map<string, string[]>();
  for (const device of devices) {
    const at = timeOf(device.lastSeenAt);
    if (at === null) continue;
    const slot = `${device.label}\u0000${minuteOf(schoolClockOf(at))}`;
    seen.set(slot, [...(seen.get(slot) ?? []), device.id]);
  }
  return new Set([...seen.values()].filter((ids) => ids.length > 1).flat());
}

export function deviceRowsOf(limit: DeviceLimit, now: number, t: AppT): DeviceRows {
  const all = [limit.current, ...limit.others];
  const numbers = numbersOf(all);
  const withSeconds = needsSecondsOf(limit.others);

  const rowOf = (device: LoginDevice): DeviceRow => {
    const n = numbers.get(device.id);
    const lastSeen = timeOf(device.lastSeenAt);
    const createdAt = n === undefined ? null : uuidV7Millis(device.id);
    return {
      id: device.id,
      title: n === undefined ? device.label : t('s17.sameLabel', { label: device.label, n }),
      lastUsed:
        lastSeen === null
          ? null
          : t('s17.lastUsed', { when: whenText(t, lastSeen, now, withSeconds.has(device.id)) }),
      created: createdAt === null ? null : t('s17.created', { when: whenText(t, createdAt, now) }),
    };
  };

  return { current: rowOf(limit.current), others: limit.others.map(rowOf) };
}
