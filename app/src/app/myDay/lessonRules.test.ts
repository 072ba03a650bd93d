import { describe, expect, it } from 'vitest';
import type { EntryState } from '../../api';
import { appT } from '../../i18n';
import { lesson, ms } from '../../testing/lessons';
import { entryButton, lessonLive, orderLessons, stateLabelKey, type ShownState } from './lessonRules';

const D = '2026-12-14';

describe('lessonLive: the state a card shows', () => {
  // A lesson 08:00–08:45.
  it.each<[string, EntryState, string, ShownState]>([
    ['before the opening window', 'NOT_YET', '07:30', 'UPCOMING'],
    ['inside the 15-minute window, room open', 'OPEN', '07:50', 'UPCOMING'],
    ['at the start, before the server says so', 'NOT_YET', '08:00', 'ONGOING'],
    ['during the lesson', 'OPEN', '08:20', 'ONGOING'],
    ['ended early by the teacher', 'ENDED', '08:20', 'DONE'],
    ['past the end while the room is still open (grace)', 'OPEN', '09:10', 'ONGOING'],
    ['past the end, room closed', 'NO_LESSON_TODAY', '08:46', 'DONE'],
    ['past the end, ended', 'ENDED', '08:46', 'DONE'],
  ])('%s', (_what, state, now, shown) => {
    expect(lessonLive(lesson({ entry: { state } }), ms(D, now))).toBe(shown);
  });

  it('follows instants across midnight', () => {
    const late = lesson({ startTime: '23:30', endTime: '00:30' });
    const lateNight = { ...late, endsAt: '2026-12-15T00:30:00+07:00' };
    expect(lessonLive(lateNight, Date.parse('2026-12-15T00:10:00+07:00'))).toBe('ONGOING');
    expect(lessonLive(lateNight, Date.parse('2026-12-15T00:31:00+07:00'))).toBe('DONE');
  });

  it('labels a channel session that ended with no session held "Không diễn ra"', () => {
    const t = appT();
    const now = ms(D, '10:00');
    const channel = { source: 'CHANNEL' as const, channelSessionId: 'ch-1', channelName: 'Kênh Sao Mai' };
    expect(t(stateLabelKey(lesson({ ...channel, entry: { state: 'ENDED' } }), now))).toBe('Không diễn ra');
    expect(t(stateLabelKey(lesson({ ...channel, entry: { state: 'ENDED', sessionId: 's-9' } }), now))).toBe('Đã học xong');
    expect(t(stateLabelKey(lesson({ entry: { state: 'ENDED' } }), now))).toBe('Đã học xong');
    expect(t(stateLabelKey(lesson({ entry: { state: 'OPEN' } }), ms(D, '08:10')))).toBe('Đang học');
    expect(t(stateLabelKey(lesson(), ms(D, '07:00')))).toBe('Sắp bắt đầu');
  });
});

describe('orderLessons', () => {
  const names = (list: ReturnType<typeof lesson>[]) => list.map((l) => `${l.className} ${l.subjectName} ${l.startTime}`);

  it('puts running, then coming, then done, each by start instant', () => {
    const now = ms(D, '10:10');
    const list = [
      lesson({ className: '4B', subjectName: 'Tiếng Việt', startTime: '14:00', endTime: '14:45' }),
      lesson({ className: '4A', subjectName: 'Toán', startTime: '08:00', endTime: '08:45', entry: { state: 'ENDED', sessionId: 's1' } }),
      // Ended by the teacher before its scheduled end: done, not running.
      lesson({ className: '5A', subjectName: 'Khoa học', startTime: '09:50', endTime: '10:35', entry: { state: 'ENDED', sessionId: 's2' } }),
      lesson({ className: '3A', subjectName: 'Tiếng Anh', startTime: '10:00', endTime: '10:45', entry: { state: 'OPEN' } }),
      lesson({ className: '2A', subjectName: 'Âm nhạc', startTime: '11:00', endTime: '11:45' }),
    ];
    expect(names(orderLessons(list, now))).toEqual([
      '3A Tiếng Anh 10:00',
      '2A Âm nhạc 11:00',
      '4B Tiếng Việt 14:00',
      '4A Toán 08:00',
      '5A Khoa học 09:50',
    ]);
  });

  it('sorts across midnight by instant, not by the clock text', () => {
    const evening = lesson({ className: '9A', startTime: '23:30', endTime: '23:59' });
    const night = { ...lesson({ className: '9B', startTime: '00:15', endTime: '00:45' }), startsAt: '2026-12-15T00:15:00+07:00', endsAt: '2026-12-15T00:45:00+07:00' };
    expect(names(orderLessons([night, evening], ms(D, '20:00')))).toEqual(['9A Toán 23:30', '9B Toán 00:15']);
  });

  it('breaks ties by class then subject, Vietnamese order with numbers by value', () => {
    const list = [
      lesson({ className: '10A', subjectName: 'Toán' }),
      lesson({ className: '3A', subjectName: 'Tin học' }),
      lesson({ className: '3A', subjectName: 'Đạo đức' }),
      lesson({ className: '3A', subjectName: 'Âm nhạc' }),
    ];
    expect(names(orderLessons(list, ms(D, '07:00')))).toEqual([
      '3A Âm nhạc 08:00',
      '3A Đạo đức 08:00',
      '3A Tin học 08:00',
      '10A Toán 08:00',
    ]);
  });
});

describe('entryButton', () => {
  const start = '2026-12-14T08:00:00+07:00';
  const opensAt = '2026-12-14T07:45:00+07:00';
  const now = (time: string) => ms(D, time);

  it.each<[string, EntryState, string | null, number, ReturnType<typeof entryButton>]>([
    ['ended: no button', 'ENDED', opensAt, now('07:00'), null],
    ['no lesson today: no button', 'NO_LESSON_TODAY', opensAt, now('07:00'), null],
    ['open, even before its opening time', 'OPEN', opensAt, now('07:00'), { kind: 'open' }],
    ['12 minutes before opening', 'NOT_YET', opensAt, now('07:33'), { kind: 'countdown', minutes: 12 }],
    ['11½ minutes rounds up to 12', 'NOT_YET', opensAt, now('07:33') + 30_000, { kind: 'countdown', minutes: 12 }],
    ['an hour before', 'NOT_YET', opensAt, now('06:45'), { kind: 'countdown', minutes: 60 }],
    ['61 minutes before: the clock time', 'NOT_YET', opensAt, now('06:44'), { kind: 'opensAt', at: Date.parse(opensAt) }],
    ['at the opening time the client opens it itself', 'NOT_YET', opensAt, now('07:45'), { kind: 'open' }],
    ['no opening time sent: 15 minutes before the start', 'NOT_YET', null, now('07:44'), { kind: 'countdown', minutes: 1 }],
    ['no opening time sent, window reached', 'NOT_YET', null, now('07:45'), { kind: 'open' }],
    ['locked room after the opening time', 'ROOM_LOCKED', opensAt, now('08:05'), { kind: 'open' }],
    ['removed, before the opening time', 'REMOVED', opensAt, now('07:40'), { kind: 'countdown', minutes: 5 }],
  ])('%s', (_what, state, opens, at, expected) => {
    expect(entryButton({ state, opensAt: opens }, start, at)).toEqual(expected);
  });

  it('counts the opening window across midnight', () => {
    const midnight = '2026-12-15T00:10:00+07:00';
    expect(entryButton({ state: 'NOT_YET', opensAt: null }, midnight, ms(D, '23:50'))).toEqual({
      kind: 'countdown',
      minutes: 5,
    });
  });
});
