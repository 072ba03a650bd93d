import { describe, expect, it } from 'vitest';
import { AppError } from '../../lib/errors';
import { APP_PATHS, LEGACY_PATHS, isLiveRoomPath, lessonPrepPath, pathOf, roomCheckPath } from './paths';
import { quizSearchOf, reviewSearchOf } from './searchParams';
import type { EntryState } from '../../api';
import { subjectLinkOutcomeOf, type SubjectEntry, type SubjectEntryResult } from './subjectLink';

describe('addresses', () => {
  it('fills route patterns with encoded values', () => {
    expect(roomCheckPath('toan-4a')).toBe('/lop/toan-4a/kiem-tra');
    expect(lessonPrepPath('toan 4a', '2026-12-13')).toBe('/class/toan%204a/lesson-prep/2026-12-13');
    expect(pathOf(LEGACY_PATHS.boardReview, { subjectId: 'a/b', boardId: 'b?1' })).toBe('/lop/a%2Fb/bang/b%3F1');
    expect(pathOf(APP_PATHS.review, { subjectId: 's', sessionId: 'x' })).toBe('/class/s/session/x/review');
  });

  it.each<[string, boolean]>([
    ['/lop/abc', true],
    ['/lop/abc/', true],
    ['/lop/abc/kiem-tra', false],
    ['/lop/abc/bang/b-1', false],
    ['/lop/abc/bai-ca-lop/s-1', false],
    ['/lop/', false],
    ['/lop', false],
    ['/lop//', false],
    ['/class/abc', false],
    ['/x/lop/abc', false],
  ])('%s is a live room: %s', (path, live) => {
    expect(isLiveRoomPath(path)).toBe(live);
  });
});

describe('search parameters', () => {
  it.each<[Record<string, unknown>, object]>([
    [{ tab: 'board', arrival: 'late', q: 'Lan' }, { tab: 'board', arrival: 'late', q: 'Lan' }],
    [{ tab: 'bang', arrival: 'all', q: '' }, {}],
    [{ tab: 'quiz', other: 'x' }, { tab: 'quiz' }],
    [{ q: 123 }, { q: '123' }],
    [{ q: true }, { q: 'true' }],
    [{ q: '   ' }, {}],
    [{ q: { name: 'x' } }, {}],
    [{ q: 'ầ'.repeat(90) }, { q: 'ầ'.repeat(80) }],
    [{ arrival: 'leftEarly' }, { arrival: 'leftEarly' }],
  ])('review %j → %j', (raw, search) => {
    expect(reviewSearchOf(raw)).toEqual(search);
  });

  it.each<[Record<string, unknown>, object]>([
    [{ subject: 'toan-4a' }, { subject: 'toan-4a' }],
    [{ subject: 42 }, { subject: '42' }],
    [{ subject: ' ' }, {}],
    [{ other: 'x' }, {}],
  ])('quiz %j → %j', (raw, search) => {
    expect(quizSearchOf(raw)).toEqual(search);
  });
});

describe('a subject link', () => {
  const refused = (code: string, reason: string | null) => new AppError('graphql', 'refused', { code, reason });
  const NEXT = { subjectId: 'toan-4a', subjectName: 'Toán', className: '4A', date: '2026-12-15', startsAt: '2026-12-15T08:00:00.000Z', endsAt: '2026-12-15T08:45:00.000Z' };
  const FLASH_NEXT = { date: '2026-12-15', startsAt: '2026-12-15T08:00:00.000Z', name: 'Toán', className: '4A' };
  const entry = (state: EntryState, fields: Partial<SubjectEntry> = {}): SubjectEntryResult => ({
    ok: true,
    entry: {
      state,
      subjectId: 'toan-4a',
      subjectName: 'Toán',
      startsAt: '2026-12-13T08:00:00.000Z',
      opensAt: '2026-12-13T07:50:00.000Z',
      next: NEXT,
      ...fields,
    },
  });

  it.each<[string, SubjectEntryResult, object]>([
    ['an open session', entry('OPEN'), { kind: 'roomCheck', subjectId: 'toan-4a' }],
    ['a session not open yet', entry('NOT_YET'), { kind: 'home', flash: { kind: 'info', title: 's18.flash.notYet', vars: { subject: 'Toán', time: '14:50' }, next: FLASH_NEXT } }],
    ['a session not open yet, opening unnamed', entry('NOT_YET', { opensAt: null, next: null }), { kind: 'home', flash: { kind: 'info', title: 's18.flash.notYet', vars: { subject: 'Toán', time: '14:45' }, next: null } }],
    ['a session without any time', entry('NOT_YET', { opensAt: null, startsAt: null }), { kind: 'home', flash: null }],
    ['an ended session', entry('ENDED'), { kind: 'home', flash: { kind: 'info', title: 's18.flash.ended', vars: { subject: 'Toán' }, next: FLASH_NEXT } }],
    ['no lesson today', entry('NO_LESSON_TODAY', { next: null }), { kind: 'home', flash: { kind: 'info', title: 's18.flash.noLesson', vars: { subject: 'Toán' }, next: null } }],
    ['a locked room', entry('ROOM_LOCKED'), { kind: 'home', flash: null }],
    ['a class of others', { ok: false, error: refused('FORBIDDEN', 'ROOM_FORBIDDEN') }, { kind: 'home', flash: { kind: 'info', title: 's18.flash.forbidden' } }],
    ['another refusal', { ok: false, error: refused('NOT_FOUND', null) }, { kind: 'home', flash: null }],
    ['no connection', { ok: false, error: new TypeError('Failed to fetch') }, { kind: 'home', flash: null }],
  ])('%s', (_what, result, outcome) => {
    expect(subjectLinkOutcomeOf(result)).toEqual(outcome);
  });
});
