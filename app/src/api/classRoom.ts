/**
 * The teacher room's reads and commands: the session as the room reads it, the lobby, the class
 * list, removed students, entering, leaving and ending, admitting, removing, re-admitting and
 * the room lock.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';
import type { ClassRole } from './joinLink';
import type { ClassSessionStatus, RoomLanguage } from './classSession';

export interface RoomPerson {
  readonly id: string;
  readonly fullName: string;
  readonly givenName: string;
  readonly locked: boolean;
  readonly gender: string | null;
}

export type EndedReason = 'TEACHER' | 'AUTO' | 'NEXT_SESSION';

export interface ClassController {
  readonly account: RoomPerson;
  readonly role: ClassRole;
  readonly since: string;
}

export interface RoomSession {
  readonly id: string;
  readonly status: ClassSessionStatus;
  readonly subjectId: string;
  readonly subjectName: string;
  readonly className: string;
  readonly language: RoomLanguage;
  readonly startsAt: string;
  readonly endsAt: string;
  readonly opensAt: string;
  readonly autoCloseAt: string;
  readonly endedAt: string | null;
  readonly endedReason: EndedReason | null;
  readonly teacher: RoomPerson;
  readonly assistant: RoomPerson | null;
  readonly teacherPresent: boolean;
  readonly inRoomStudents: number;
  readonly waitingCount: number;
  readonly studentTotal: number;
  readonly role: ClassRole | null;
  readonly link: string | null;
  readonly roomLocked: boolean;
  readonly controller: ClassController | null;
  readonly hostLostAt: string | null;
}

const ROOM_PERSON_FIELDS = gql`
  fragment RoomPersonFields on RoomPerson {
    id
    fullName
    givenName
    locked
    gender
  }
`;

export const ROOM_SESSION_FIELDS = gql`
  fragment RoomSessionFields on ClassSession {
    id
    status
    subjectId
    subjectName
    className
    language
    startsAt
    endsAt
    opensAt
    autoCloseAt
    endedAt
    endedReason
    teacher {
      ...RoomPersonFields
    }
    assistant {
      ...RoomPersonFields
    }
    teacherPresent
    inRoomStudents
    waitingCount
    studentTotal
    role
    link
    roomLocked
    controller {
      account {
        ...RoomPersonFields
      }
      role
      since
    }
    hostLostAt
  }
  ${ROOM_PERSON_FIELDS}
`;

export interface RoomSessionData {
  readonly classSession: RoomSession | null;
}

export const CLASSROOM_SESSION: TypedDocumentNode<RoomSessionData, { id: string }> = gql`
  query ClassroomSession($id: ID!) {
    classSession(id: $id) {
      ...RoomSessionFields
    }
  }
  ${ROOM_SESSION_FIELDS}
`;

export interface LobbyEntryData {
  readonly id: string;
  readonly account: RoomPerson;
  readonly deviceLabel: string | null;
  readonly reason: 'FIRST' | 'REJOIN' | 'OTHER_DEVICE' | 'LEFT_FOCUS';
  readonly status: 'WAITING' | 'ADMITTED' | 'EXPIRED' | 'LEFT' | 'USED';
  readonly requestedAt: string;
  readonly leftAt: string | null;
}

export const CLASSROOM_LOBBY: TypedDocumentNode<{ lobby: readonly LobbyEntryData[] }, { sessionId: string }> = gql`
  query ClassroomLobby($sessionId: ID!) {
    lobby(sessionId: $sessionId) {
      id
      account {
        ...RoomPersonFields
      }
      deviceLabel
      reason
      status
      requestedAt
      leftAt
    }
  }
  ${ROOM_PERSON_FIELDS}
`;

export interface RosterRowData {
  readonly account: RoomPerson;
  readonly state: 'IN_ROOM' | 'WAITING' | 'NOT_JOINED' | 'LEFT' | 'OFFLINE_WORKING';
  readonly joinedAt: string | null;
  readonly leftAt: string | null;
  readonly deviceLabel: string | null;
  readonly connecting: boolean;
  readonly lobbyEntryId: string | null;
  readonly micOverride: 'DEFAULT' | 'ALLOW' | 'DENY' | null;
  readonly micOverrideSource: 'TEACHER' | 'SPEAK_TURN' | null;
  readonly removed: boolean;
}

export interface ClassRosterData {
  readonly classRoster: {
    readonly items: readonly RosterRowData[];
    readonly counts: { readonly inRoom: number; readonly notJoined: number; readonly left: number; readonly waiting: number; readonly total: number };
  };
}

export const CLASSROOM_ROSTER: TypedDocumentNode<ClassRosterData, { sessionId: string }> = gql`
  query ClassroomRoster($sessionId: ID!) {
    classRoster(sessionId: $sessionId) {
      items {
        account {
          ...RoomPersonFields
        }
        state
        joinedAt
        leftAt
        deviceLabel
        connecting
        lobbyEntryId
        micOverride
        micOverrideSource
        removed
      }
      counts {
        inRoom
        notJoined
        left
        waiting
        total
      }
    }
  }
  ${ROOM_PERSON_FIELDS}
`;

export interface RemovedStudentData {
  readonly removalId: string;
  readonly account: RoomPerson;
  readonly removedAt: string;
}

export const CLASSROOM_REMOVED_STUDENTS: TypedDocumentNode<{ removedStudents: readonly RemovedStudentData[] }, { sessionId: string }> = gql`
  query ClassroomRemovedStudents($sessionId: ID!) {
    removedStudents(sessionId: $sessionId) {
      removalId
      account {
        ...RoomPersonFields
      }
      removedAt
    }
  }
  ${ROOM_PERSON_FIELDS}
`;

type SessionVars = { sessionId: string };

export const CLASSROOM_LEAVE_SESSION: TypedDocumentNode<{ leaveClassSession: boolean }, SessionVars> = gql`
  mutation ClassroomLeaveSession($sessionId: ID!) {
    leaveClassSession(sessionId: $sessionId)
  }
`;

export const CLASSROOM_END_SESSION: TypedDocumentNode<{ endClassSession: RoomSession }, SessionVars> = gql`
  mutation ClassroomEndSession($sessionId: ID!) {
    endClassSession(sessionId: $sessionId) {
      ...RoomSessionFields
    }
  }
  ${ROOM_SESSION_FIELDS}
`;

export const CLASSROOM_ADMIT: TypedDocumentNode<{ admitFromLobby: boolean }, SessionVars & { entryIds: readonly string[] }> = gql`
  mutation ClassroomAdmit($sessionId: ID!, $entryIds: [ID!]!) {
    admitFromLobby(sessionId: $sessionId, entryIds: $entryIds)
  }
`;

type StudentVars = SessionVars & { accountId: string };

export const CLASSROOM_REMOVE_STUDENT: TypedDocumentNode<{ removeStudent: { removalId: string } }, StudentVars> = gql`
  mutation ClassroomRemoveStudent($sessionId: ID!, $accountId: ID!) {
    removeStudent(sessionId: $sessionId, accountId: $accountId) {
      removalId
    }
  }
`;

export const CLASSROOM_READMIT_STUDENT: TypedDocumentNode<{ readmitStudent: { removalId: string } }, StudentVars> = gql`
  mutation ClassroomReadmitStudent($sessionId: ID!, $accountId: ID!) {
    readmitStudent(sessionId: $sessionId, accountId: $accountId) {
      removalId
    }
  }
`;

export const CLASSROOM_SET_ROOM_LOCK: TypedDocumentNode<{ setRoomLock: RoomSession | null }, SessionVars & { locked: boolean }> = gql`
  mutation ClassroomSetRoomLock($sessionId: ID!, $locked: Boolean!) {
    setRoomLock(sessionId: $sessionId, locked: $locked) {
      ...RoomSessionFields
    }
  }
  ${ROOM_SESSION_FIELDS}
`;
