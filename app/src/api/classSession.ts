/**
 * A class session as the server returns it. The room reads more of it; the fields here are the
 * ones every reader shares.
 */
import { gql } from '@apollo/client';

export type ClassSessionStatus = 'OPEN' | 'ENDED';

/** A subject's room language; anything but `EN` renders Vietnamese. */
export type RoomLanguage = 'VI' | 'EN';

export interface ClassSession {
  readonly __typename?: 'ClassSession';
  readonly id: string;
  readonly status: ClassSessionStatus;
  readonly subjectId: string;
  readonly startsAt: string;
  readonly endsAt: string;
  readonly language: RoomLanguage;
}

export const CLASS_SESSION_FIELDS = gql`
  fragment ClassSessionFields on ClassSession {
    id
    status
    subjectId
    startsAt
    endsAt
    language
  }
`;
