/**
 * Personal join links: what a link would do now, and using it. Neither needs a session; using
 * a link mints one limited to that link's class session (a cookie in the browser, `sessionToken`
 * in the desktop host) and replaces whatever session the device had.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';
import type { DeviceInput } from './signIn';
import { VIEWER_FIELDS, type Viewer } from './viewer';

export type ClassRole = 'MAIN_TEACHER' | 'ASSISTANT' | 'STUDENT';

export type JoinLinkState =
  | 'OK'
  | 'LINK_INVALID'
  | 'LINK_EXPIRED'
  | 'LINK_NOT_YET_VALID'
  | 'LINK_REVOKED'
  | 'ACCOUNT_LOCKED';

/** Where a redeemed link leads: board preparation, the room check, or the students' lobby. */
export type JoinDestination = 'PREP' | 'CLASS' | 'LOBBY';

/** The class session a link leads to (times as ISO instants). */
export interface JoinTarget {
  readonly __typename?: 'JoinTarget';
  readonly sessionId: string;
  readonly subjectId: string;
  readonly role: ClassRole;
  readonly title: string;
  readonly subjectName: string;
  readonly className: string;
  readonly schoolName: string;
  readonly channelName: string | null;
  readonly startsAt: string;
  readonly endsAt: string;
  readonly opensAt: string;
  readonly validFrom: string | null;
  readonly validUntil: string | null;
}

export const JOIN_TARGET_FIELDS = gql`
  fragment JoinTargetFields on JoinTarget {
    sessionId
    subjectId
    role
    title
    subjectName
    className
    schoolName
    channelName
    startsAt
    endsAt
    opensAt
    validFrom
    validUntil
  }
`;

export interface JoinLinkStatusData {
  readonly joinLinkStatus: { readonly state: JoinLinkState; readonly validFrom: string | null };
}

export interface JoinLinkTokenVars {
  readonly token: string;
}

/** Only looks: the browser asks before trying to open the desktop app. */
export const JOIN_LINK_STATUS: TypedDocumentNode<JoinLinkStatusData, JoinLinkTokenVars> = gql`
  query ClassroomJoinLinkStatus($token: String!) {
    joinLinkStatus(token: $token) {
      state
      validFrom
    }
  }
`;

export interface JoinLinkRedemption {
  readonly __typename?: 'JoinLinkRedemption';
  readonly destination: JoinDestination;
  /** This device already held the link's session. */
  readonly reused: boolean;
  /** The person this device was signed in as before, when that was someone else. */
  readonly replacedFullName: string | null;
  /** Desktop: the link session's bearer token; null in the browser (a cookie). */
  readonly sessionToken: string | null;
  readonly target: JoinTarget;
  readonly viewer: Viewer;
}

export interface RedeemJoinLinkData {
  readonly redeemJoinLink: JoinLinkRedemption | null;
}

export interface RedeemJoinLinkVars {
  readonly token: string;
  readonly device?: DeviceInput | null;
}

/** The token travels only in the request body. */
export const REDEEM_JOIN_LINK: TypedDocumentNode<RedeemJoinLinkData, RedeemJoinLinkVars> = gql`
  mutation ClassroomRedeemJoinLink($token: String!, $device: DeviceInput) {
    redeemJoinLink(token: $token, device: $device) {
      destination
      reused
      replacedFullName
      sessionToken
      target {
        ...JoinTargetFields
      }
      viewer {
        ...ViewerFields
      }
    }
  }
  ${JOIN_TARGET_FIELDS}
  ${VIEWER_FIELDS}
`;
