import { describe, expect, it } from 'vitest';
import type { AccountKind } from '../../api';
import { day, lesson } from '../../testing/lessons';
import { quizAccessOf, type DaysRead, type QuizAccess } from './quizAccess';

const done = (...roles: ('MAIN_TEACHER' | 'ASSISTANT')[]): DaysRead => ({
  loading: false,
  failed: false,
  days: [day('2026-12-14', roles.map((role) => lesson({ role })))],
});
const loading: DaysRead = { loading: true, failed: false, days: [] };
const failed: DaysRead = { loading: false, failed: true, days: [] };

describe('quizAccessOf', () => {
  it.each<[string, AccountKind, DaysRead, DaysRead, QuizAccess]>([
    ['a lead lesson today, the week still loading', 'TEACHER', done('MAIN_TEACHER'), loading, 'yes'],
    ['a lead lesson later in the week', 'TEACHER', done('ASSISTANT'), done('MAIN_TEACHER'), 'yes'],
    ['only assistant lessons so far, still loading', 'TEACHER', done('ASSISTANT'), loading, 'loading'],
    ['only assistant lessons, both read', 'TEACHER', done('ASSISTANT'), done(), 'no'],
    ['assistant lessons but a read failed', 'TEACHER', done('ASSISTANT'), failed, 'yes'],
    ['no lessons at all', 'STAFF', done(), done(), 'yes'],
    ['a parent', 'PARENT', done('MAIN_TEACHER'), done(), 'no'],
    ['a student', 'STUDENT', done(), done(), 'no'],
  ])('%s', (_what, kind, today, upcoming, expected) => {
    expect(quizAccessOf(kind, today, upcoming)).toBe(expected);
  });
});
