import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { describe, expect, it } from 'vitest';
import { TARGET } from '../../testing/joinFixtures';
import { canRetryJoin, joinFailureOf, type JoinFailure, type JoinFailureKind } from './joinFailure';
import { earlyWordsOf, endedWordsOf, failureWordsOf, sessionBlockOf } from './joinWording';


const refused = (extensions: Record<string, unknown>) =>
  new CombinedGraphQLErrors({ data: null, errors: [{ message: 'refused', extensions }] });

describe('joinFailureOf', () => {
  it.each<[string, unknown, JoinFailureKind]>([
    ['no answer at all', new TypeError('Failed to fetch'), 'NETWORK'],
    ['LINK_EXPIRED', refused({ code: 'FORBIDDEN', reason: 'LINK_EXPIRED' }), 'LINK_EXPIRED'],
    ['LINK_REVOKED', refused({ code: 'FORBIDDEN', reason: 'LINK_REVOKED' }), 'LINK_REVOKED'],
    ['LINK_NOT_YET_VALID', refused({ code: 'FORBIDDEN', reason: 'LINK_NOT_YET_VALID' }), 'LINK_NOT_YET_VALID'],
    ['ACCOUNT_LOCKED', refused({ code: 'FORBIDDEN', reason: 'ACCOUNT_LOCKED' }), 'ACCOUNT_LOCKED'],
    ['DEVICE_LIMIT_REACHED', refused({ code: 'FORBIDDEN', reason: 'DEVICE_LIMIT_REACHED' }), 'DEVICE_LIMIT_REACHED'],
    ['the reason RATE_LIMITED', refused({ code: 'FORBIDDEN', reason: 'RATE_LIMITED' }), 'RATE_LIMITED'],
    ['the code RATE_LIMITED', refused({ code: 'RATE_LIMITED' }), 'RATE_LIMITED'],
    ['LINK_INVALID', refused({ code: 'NOT_FOUND', reason: 'LINK_INVALID' }), 'LINK_INVALID'],
    ['NOT_FOUND without a reason', refused({ code: 'NOT_FOUND' }), 'LINK_INVALID'],
    ['a reason with a server code', refused({ code: 'INTERNAL', reason: 'LINK_EXPIRED' }), 'LINK_EXPIRED'],
    ['an unknown reason', refused({ code: 'FORBIDDEN', reason: 'SOMETHING_NEW' }), 'SERVER'],
    ['INTERNAL', refused({ code: 'INTERNAL' }), 'SERVER'],
    ['an HTTP failure', Object.assign(new Error('Bad gateway'), { name: 'ServerError', statusCode: 502 }), 'SERVER'],
  ])('%s → %s', (_what, error, kind) => {
    expect(joinFailureOf(error).kind).toBe(kind);
  });

  it('takes the session and the opening time from the refusal', () => {
    const failure = joinFailureOf(
      refused({ code: 'FORBIDDEN', reason: 'LINK_NOT_YET_VALID', target: TARGET, validFrom: TARGET.validFrom }),
    );
    const { __typename, ...fields } = TARGET;
    expect(failure).toEqual({ kind: 'LINK_NOT_YET_VALID', target: fields, validFrom: TARGET.validFrom });
  });

  it('never shows a session for an invalid link, and ignores a session that cannot be read', () => {
    expect(joinFailureOf(refused({ code: 'NOT_FOUND', reason: 'LINK_INVALID', target: TARGET })).target).toBeNull();
    expect(
      joinFailureOf(refused({ code: 'FORBIDDEN', reason: 'LINK_EXPIRED', target: { ...TARGET, title: 7 } })).target,
    ).toBeNull();
  });

  it.each<[JoinFailureKind, boolean]>([
    ['RATE_LIMITED', true],
    ['DEVICE_LIMIT_REACHED', true],
    ['NETWORK', true],
    ['SERVER', true],
    ['LINK_INVALID', false],
    ['LINK_EXPIRED', false],
    ['LINK_NOT_YET_VALID', false],
    ['LINK_REVOKED', false],
    ['ACCOUNT_LOCKED', false],
  ])('%s can be retried: %s', (kind, retry) => {
    expect(canRetryJoin(kind)).toBe(retry);
  });
});

describe('the words of a failure', () => {
  const NOW = Date.parse('2026-12-13T06:00:00.000Z'); // 13:00 at the school
  const MINUTE = 60_000;
  const early = (opensIn: number, fields: Partial<JoinFailure> = {}): JoinFailure => ({
    kind: 'LINK_NOT_YET_VALID',
    target: TARGET,
    validFrom: new Date(NOW + opensIn).toISOString(),
    ...fields,
  });

  it.each<[string, number, object, object]>([
    ['90 minutes ahead', 90 * MINUTE, { key: 'joinEarly', vars: { time: '14:30' } }, { key: 'joinEarlyIn', vars: { count: 90 } }],
    ['89.5 minutes ahead (rounded up)', 89.5 * MINUTE, { key: 'joinEarly', vars: { time: '14:29' } }, { key: 'joinEarlyIn', vars: { count: 90 } }],
    ['exactly two hours ahead', 120 * MINUTE, { key: 'joinEarly', vars: { time: '15:00' } }, { key: 'joinEarlyIn', vars: { count: 120 } }],
    ['10 seconds ahead', 10_000, { key: 'joinEarly', vars: { time: '13:00' } }, { key: 'joinEarlyIn', vars: { count: 1 } }],
    ['already open', -5 * MINUTE, { key: 'joinEarly', vars: { time: '12:55' } }, { key: 'joinEarlyIn', vars: { count: 1 } }],
    ['3 hours ahead', 180 * MINUTE, { key: 'joinEarlyDay', vars: { time: '16:00', day: 'Chủ Nhật 13/12' } }, { key: 'joinEarlyLater' }],
    ['the next day', 24 * 60 * MINUTE, { key: 'joinEarlyDay', vars: { time: '13:00', day: 'Thứ Hai 14/12' } }, { key: 'joinEarlyLater' }],
  ])('not yet valid, %s', (_what, opensIn, title, text) => {
    expect(earlyWordsOf(NOW + opensIn, NOW)).toEqual({ title, text });
  });

  it('counts down to the session’s opening when the refusal has no time of its own', () => {
    const words = failureWordsOf(early(0, { validFrom: null }), Date.parse(TARGET.opensAt) - 30 * MINUTE);
    expect(words.title).toEqual({ key: 'joinEarly', vars: { time: '14:45' } });
    expect(words.text).toEqual({ key: 'joinEarlyIn', vars: { count: 30 } });
  });

  it.each<[JoinFailure, object | null, string, string | null, boolean]>([
    [{ kind: 'LINK_INVALID', target: null, validFrom: null }, { key: 'joinInvalidHead' }, 'joinInvalid', 'joinInvalidText', false],
    [{ kind: 'LINK_EXPIRED', target: TARGET, validFrom: null }, null, 'joinEnded', 'joinEndedText', false],
    [{ kind: 'LINK_EXPIRED', target: null, validFrom: null }, { key: 'joinGenericHead' }, 'joinEnded', 'joinEndedText', false],
    [{ kind: 'LINK_REVOKED', target: TARGET, validFrom: null }, null, 'joinCancelled', 'joinCancelledText', false],
    [{ kind: 'ACCOUNT_LOCKED', target: null, validFrom: null }, { key: 'joinGenericHead' }, 'joinLocked', null, false],
    [{ kind: 'RATE_LIMITED', target: null, validFrom: null }, { key: 'joinGenericHead' }, 'joinRateLimited', 'joinRateLimitedText', true],
    [{ kind: 'DEVICE_LIMIT_REACHED', target: TARGET, validFrom: null }, null, 'joinDeviceLimit', 'joinDeviceLimitText', true],
    [{ kind: 'NETWORK', target: null, validFrom: null }, { key: 'joinGenericHead' }, 'joinNetwork', 'joinNetworkText', true],
    [{ kind: 'SERVER', target: null, validFrom: null }, { key: 'joinGenericHead' }, 'joinServer', 'joinServerText', true],
  ])('%j', (failure, heading, title, text, retry) => {
    const words = failureWordsOf(failure, NOW);
    expect(words.heading).toEqual(heading);
    expect(words.title.key).toBe(title);
    expect(words.text?.key ?? null).toBe(text);
    expect(words.retry).toBe(retry);
    expect(words.session).toBe(failure.kind === 'LINK_INVALID' ? null : failure.target);
  });
});

describe('the session block', () => {
  it.each<[string, string, string, object]>([
    ['the same day', '2026-12-13T08:00:00.000Z', '2026-12-13T08:45:00.000Z', { key: 'joinWhen', vars: { day: 'Chủ Nhật 13/12', from: '15:00', to: '15:45' } }],
    ['past the school’s midnight', '2026-12-13T16:30:00.000Z', '2026-12-13T17:30:00.000Z', { key: 'joinWhenNextDay', vars: { day: 'Chủ Nhật 13/12', from: '23:30', to: '00:30' } }],
    ['past midnight UTC only', '2026-12-13T23:30:00.000Z', '2026-12-14T00:30:00.000Z', { key: 'joinWhen', vars: { day: 'Thứ Hai 14/12', from: '06:30', to: '07:30' } }],
  ])('a session on %s', (_what, startsAt, endsAt, when) => {
    const block = sessionBlockOf({ ...TARGET, startsAt, endsAt });
    expect(block.line).toBe('Toán · 4A');
    expect(block.title).toBe('Phân số bằng nhau');
    expect(block.when).toEqual(when);
  });
});

describe('the ended screen', () => {
  it.each<[string, Parameters<typeof endedWordsOf>[0], object, object]>([
    ['ended by the teacher', { reason: 'SESSION_ENDED', at: '2026-12-13T08:47:00.000Z', byMe: false }, { key: 'joinEndedHero' }, { key: 'joinLoggedOut', vars: { time: '15:47' } }],
    ['ended by the teacher, time unknown', { reason: 'SESSION_ENDED', at: null, byMe: false }, { key: 'joinEndedHero' }, { key: 'joinLoggedOutNoTime' }],
    ['ended from this tab', { reason: 'SESSION_ENDED', at: '2026-12-13T08:47:00.000Z', byMe: true }, { key: 'joinEndedHero' }, { key: 'joinLoggedOutByMe', vars: { time: '15:47' } }],
    ['ended from this tab, time unknown', { reason: 'SESSION_ENDED', at: 'garbage', byMe: true }, { key: 'joinEndedHero' }, { key: 'joinLoggedOutByMeNoTime' }],
    ['cancelled', { reason: 'SESSION_CANCELLED', at: '2026-12-13T08:47:00.000Z', byMe: false }, { key: 'joinCancelled' }, { key: 'joinCancelledLoggedOut' }],
  ])('%s', (_what, ended, title, text) => {
    expect(endedWordsOf(ended)).toEqual({ title, text });
  });
});
