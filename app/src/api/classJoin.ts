/**
 * Entering a class's media: the join that hands out the media connection of a session (or says
 * why not), and the probe connection the device check measures the network with.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';
import { CLASS_SESSION_FIELDS, type ClassSession } from './classSession';
import type { ClassRole } from './joinLink';

export type JoinOutcome = 'TOKEN' | 'OTHER_DEVICE_IN_ROOM' | 'NOT_OPEN' | 'ENDED';

/** A connection to the media server. */
export interface MediaToken {
  readonly livekitUrl: string;
  readonly token: string;
  readonly participantId: string;
  readonly room: string;
  /** The microphone enters switched off. */
  readonly startMuted: boolean;
}

export interface ClassJoin {
  readonly outcome: JoinOutcome;
  readonly token: MediaToken | null;
  readonly session: ClassSession | null;
  readonly role: ClassRole | null;
  readonly otherDeviceLabel: string | null;
  readonly canSwitch: boolean;
  readonly opensAt: string | null;
}

export interface JoinClassSessionData {
  readonly joinClassSession: ClassJoin;
}

export interface JoinClassSessionVars {
  readonly subjectId: string;
  readonly switchDevice: boolean;
  readonly sessionId?: string | null;
}

const MEDIA_TOKEN_FIELDS = gql`
  fragment MediaTokenFields on MediaToken {
    livekitUrl
    token
    participantId
    room
    startMuted
  }
`;

export const JOIN_CLASS_SESSION: TypedDocumentNode<JoinClassSessionData, JoinClassSessionVars> = gql`
  mutation ClassroomJoinSession($subjectId: ID!, $switchDevice: Boolean!, $sessionId: ID) {
    joinClassSession(subjectId: $subjectId, switchDevice: $switchDevice, sessionId: $sessionId) {
      outcome
      token {
        ...MediaTokenFields
      }
      session {
        ...ClassSessionFields
      }
      role
      otherDeviceLabel
      canSwitch
      opensAt
    }
  }
  ${MEDIA_TOKEN_FIELDS}
  ${CLASS_SESSION_FIELDS}
`;

export interface NetworkProbeData {
  readonly networkProbe: MediaToken;
}

export const NETWORK_PROBE: TypedDocumentNode<NetworkProbeData, Record<string, never>> = gql`
  mutation ClassroomNetworkProbe {
    networkProbe {
      ...MediaTokenFields
    }
  }
  ${MEDIA_TOKEN_FIELDS}
`;
