/**
 * The signed-in account.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';

export type AccountKind = 'TEACHER' | 'STUDENT' | 'PARENT' | 'STAFF';

/** The server's spelling of why a session ended (`SignedOutReason`). */
export type SignedOutReasonValue =
  | 'LOGOUT'
  | 'USER_CHOICE'
  | 'POLICY_REDUCED'
  | 'PASSWORD_RESET'
  | 'LOCKED'
  | 'LINK_SWITCH'
  | 'SESSION_ENDED'
  | 'SESSION_CANCELLED'
  | 'EXPIRED';

export interface SchoolRef {
  readonly __typename?: 'School';
  readonly code: string;
  readonly name: string;
}

export interface Viewer {
  readonly __typename?: 'Viewer';
  readonly id: string;
  readonly fullName: string;
  readonly givenName: string;
  readonly kind: AccountKind;
  readonly roles: readonly string[];
  readonly school: SchoolRef;
}

export const VIEWER_FIELDS = gql`
  fragment ViewerFields on Viewer {
    id
    fullName
    givenName
    kind
    roles
    school {
      code
      name
    }
  }
`;

export interface MeData {
  readonly me: Viewer | null;
  /** Why the session this request carried ended; only while the server still remembers it. */
  readonly signedOutReason: SignedOutReasonValue | null;
}

/** Read together: the server forgets the reason once the session is gone. */
export const ME: TypedDocumentNode<MeData, Record<string, never>> = gql`
  query ClassroomMe {
    me {
      ...ViewerFields
    }
    signedOutReason
  }
  ${VIEWER_FIELDS}
`;
