/** Join links as the school server issues and answers them, for tests. */
import type { JoinDestination, JoinLinkRedemption, JoinTarget } from '../api';
import { VIEWER, refusal, type GraphQLAnswer } from './fakeSchoolServer';

const DIGEST = 'A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0_-a';

/** Tokens with a role letter and a 43-character digest. */
export const TEACHER_TOKEN = `t${DIGEST}`;
export const ASSISTANT_TOKEN = `a${DIGEST}`;
export const STUDENT_TOKEN = `s${DIGEST}`;

export const TARGET: JoinTarget = {
  __typename: 'JoinTarget',
  sessionId: 'ses-1',
  subjectId: 'toan-4a',
  role: 'MAIN_TEACHER',
  title: 'Phân số bằng nhau',
  subjectName: 'Toán',
  className: '4A',
  schoolName: 'Trường Tiểu học Norvanta',
  channelName: null,
  // 15:00–15:45 in the school's time zone, Sunday 13 December 2026.
  startsAt: '2026-12-13T08:00:00.000Z',
  endsAt: '2026-12-13T08:45:00.000Z',
  opensAt: '2026-12-13T07:45:00.000Z',
  validFrom: '2026-12-13T07:30:00.000Z',
  validUntil: '2026-12-13T10:45:00.000Z',
};

export function redemption(
  destination: JoinDestination,
  fields: Partial<JoinLinkRedemption> = {},
): JoinLinkRedemption {
  return {
    __typename: 'JoinLinkRedemption',
    destination,
    reused: false,
    replacedFullName: null,
    sessionToken: 'tok-link',
    target: TARGET,
    viewer: VIEWER,
    ...fields,
  };
}

export const redeemAnswer = (result: JoinLinkRedemption | null): GraphQLAnswer => ({
  data: { redeemJoinLink: result },
});

export const statusAnswer = (state: string, validFrom: string | null = null): GraphQLAnswer => ({
  data: { joinLinkStatus: { __typename: 'JoinLinkStatus', state, validFrom } },
});

/** A refusal of `redeemJoinLink` with a reason and, where the link is known, its session. */
export const joinRefusal = (
  reason: string,
  extensions: Record<string, unknown> = {},
  code = 'FORBIDDEN',
): GraphQLAnswer => refusal(code, 'refused', { reason, ...extensions });
