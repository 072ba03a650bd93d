import { describe, expect, it } from 'vitest';
import { appT, textOf } from '../../i18n';
import { lesson, ms } from '../../testing/lessons';
import { orderLessons } from './lessonRules';
import { nextPreparable, prepLine, prepOwnerTime, type PrepLineFacts } from './prep';

const D = '2026-12-14';

describe('prepOwnerTime', () => {
  const early = lesson({ subjectId: 'anh-3a', startTime: '17:10', endTime: '17:50' });
  const late = lesson({ subjectId: 'anh-3a', startTime: '19:00', endTime: '19:40', channelSessionId: 'ch-2' });
  const other = lesson({ subjectId: 'toan-3a', startTime: '18:00', endTime: '18:40' });
  const tomorrow = lesson({ subjectId: 'anh-3a', date: '2026-12-15', startTime: '07:00', endTime: '07:40' });

  it('gives preparation to the earliest session of a subject on a date', () => {
    // The server's order is not what decides.
    const list = [late, other, tomorrow, early];
    expect(prepOwnerTime(early, list)).toBeNull();
    expect(prepOwnerTime(late, list)).toBe('17:10');
    expect(prepOwnerTime(other, list)).toBeNull();
    expect(prepOwnerTime(tomorrow, list)).toBeNull();
  });

  it('shows counts only on the earlier card; the later one says whose preparation it uses', () => {
    const t = appT();
    const ordered = orderLessons([late, early], ms(D, '12:00'));
    const next = nextPreparable(ordered);
    expect(next).toBe(early);
    const line = (l: typeof early) =>
      prepLine(l, { sharedWith: prepOwnerTime(l, ordered), counts: l === next }).parts.map((p) => textOf(t, p)).join(' · ');
    expect(line(early)).toBe('0 học liệu');
    expect(line(late)).toBe('Dùng chung phần soạn với buổi 17:10');
  });
});

describe('nextPreparable', () => {
  it('is the first card in display order the user prepares, not ended, owning its preparation', () => {
    const student = lesson({ subjectId: 'a', role: 'STUDENT', startTime: '09:00', endTime: '09:40' });
    const ended = lesson({ subjectId: 'b', startTime: '09:10', endTime: '09:50', entry: { state: 'ENDED', sessionId: 's' } });
    const assistant = lesson({ subjectId: 'c', role: 'ASSISTANT', startTime: '10:00', endTime: '10:40' });
    const teacher = lesson({ subjectId: 'd', startTime: '11:00', endTime: '11:40' });
    expect(nextPreparable([student, ended, assistant, teacher])).toBe(assistant);
    expect(nextPreparable([student, ended])).toBeNull();
  });
});

describe('prepLine', () => {
  const t = appT();
  const owner: PrepLineFacts = { sharedWith: null, counts: false };
  const counted: PrepLineFacts = { sharedWith: null, counts: true };

  it.each<[string, Parameters<typeof lesson>[0], PrepLineFacts, string, boolean]>([
    ['nothing prepared', {}, owner, '', false],
    ['ready materials', { materials: [3, 0, 0] }, owner, '3 học liệu sẵn sàng', false],
    ['converting beats ready', { materials: [3, 2, 0] }, owner, 'Đang chuẩn bị 2 học liệu…', false],
    ['failed beats everything, as a warning', { materials: [3, 2, 1] }, owner, '1 học liệu chưa chuyển được', true],
    ['the next card: title and counts, ready not repeated', { title: 'Bài 12: Phép cộng', materials: [4, 0, 0] }, counted, 'Bài 12: Phép cộng · 4 học liệu', false],
    ['the next card with conversion trouble', { materials: [1, 1, 1] }, counted, '3 học liệu · 1 học liệu chưa chuyển được', true],
    ['a channel title is the heading already', { source: 'CHANNEL', title: 'Luyện nói', materials: [2, 0, 0] }, counted, '2 học liệu', false],
    ['a shared card only says so', { materials: [0, 0, 2] }, { sharedWith: '17:10', counts: false }, 'Dùng chung phần soạn với buổi 17:10', false],
  ])('%s', (_what, options, facts, text, warning) => {
    const line = prepLine(lesson(options), facts);
    expect(line.parts.map((part) => textOf(t, part)).join(' · ')).toBe(text);
    expect(line.warning).toBe(warning);
  });
});
