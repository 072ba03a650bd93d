/**
 * Sign-in, first password change, device admission and signing out.
 */
import { gql, type TypedDocumentNode } from '@apollo/client';
import { VIEWER_FIELDS, type AccountKind, type Viewer } from './viewer';

export type LoginDevicePlatform = 'WINDOWS' | 'MACOS' | 'LINUX' | 'WEB' | 'IPADOS' | 'ANDROID';

export type LoginStatus =
  | 'OK'
  | 'PASSWORD_CHANGE_REQUIRED'
  | 'DEVICE_LIMIT_REACHED'
  | 'INVALID_CREDENTIALS'
  | 'INVALID_NEW_PASSWORD'
  | 'RATE_LIMITED'
  | 'TICKET_EXPIRED'
  | 'STUDENT_USE_APP'
  | 'APP_STUDENTS_ONLY'
  | 'NOT_CONSOLE_ACCOUNT';

export interface School {
  readonly __typename?: 'School';
  readonly code: string;
  readonly name: string;
  readonly logoUrl: string | null;
}

export const SCHOOL_FIELDS = gql`
  fragment SchoolFields on School {
    code
    name
    logoUrl
  }
`;

export interface SchoolByCodeData {
  readonly schoolByCode: School | null;
}

export interface SchoolByCodeVars {
  readonly code: string;
}

export const SCHOOL_BY_CODE: TypedDocumentNode<SchoolByCodeData, SchoolByCodeVars> = gql`
  query ClassroomSchoolByCode($code: String!) {
    schoolByCode(code: $code) {
      ...SchoolFields
    }
  }
  ${SCHOOL_FIELDS}
`;

export interface SchoolByHostData {
  readonly schoolByHost: School | null;
}

/** Browser shell only: the school of the page's address. */
export const SCHOOL_BY_HOST: TypedDocumentNode<SchoolByHostData, Record<string, never>> = gql`
  query ClassroomSchoolByHost {
    schoolByHost {
      ...SchoolFields
    }
  }
  ${SCHOOL_FIELDS}
`;

export interface LoginDevice {
  readonly __typename?: 'Device';
  readonly id: string;
  readonly label: string;
  readonly platform: LoginDevicePlatform;
  /** ISO-8601 time, or null when the device was never seen. */
  readonly lastSeenAt: string | null;
  readonly current: boolean;
}

export interface DeviceLimit {
  readonly ticket: string;
  readonly maxDevices: number;
  /** The device in hand. */
  readonly current: LoginDevice;
  /** The account's other devices, most recently used first. */
  readonly others: readonly LoginDevice[];
}

export interface PendingAccount {
  readonly fullName: string;
  readonly givenName: string;
  readonly kind: AccountKind;
}

export interface FieldError {
  readonly field: string;
  readonly code: string;
  readonly message: string;
}

export interface LoginResult {
  readonly status: LoginStatus;
  readonly message: string | null;
  /** Desktop: the new session's bearer token. Null in the browser (a cookie). */
  readonly sessionToken: string | null;
  readonly passwordChangeTicket: string | null;
  readonly pendingAccount: PendingAccount | null;
  readonly viewer: Viewer | null;
  readonly deviceLimit: DeviceLimit | null;
  readonly fieldErrors: readonly FieldError[];
}

export const LOGIN_DEVICE_FIELDS = gql`
  fragment LoginDeviceFields on Device {
    id
    label
    platform
    lastSeenAt
    current
  }
`;

export const LOGIN_RESULT_FIELDS = gql`
  fragment LoginResultFields on ClassroomLoginResult {
    status
    message
    sessionToken
    passwordChangeTicket
    pendingAccount {
      fullName
      givenName
      kind
    }
    viewer {
      ...ViewerFields
    }
    deviceLimit {
      ticket
      maxDevices
      current {
        ...LoginDeviceFields
      }
      others {
        ...LoginDeviceFields
      }
    }
    fieldErrors {
      field
      code
      message
    }
  }
  ${VIEWER_FIELDS}
  ${LOGIN_DEVICE_FIELDS}
`;

export interface DeviceInput {
  /** At most 60 characters. */
  readonly label: string;
  readonly platform: LoginDevicePlatform;
}

export interface LoginInput {
  readonly username: string;
  readonly password: string;
  readonly surface: 'CLASSROOM';
  readonly client: 'WEB' | 'APP';
  readonly device: DeviceInput;
  /** The typed school code; the browser shell's school comes from the page's address. */
  readonly schoolCode?: string | null;
}

export interface LoginData {
  readonly login: LoginResult;
}

export const LOGIN: TypedDocumentNode<LoginData, { readonly input: LoginInput }> = gql`
  mutation ClassroomLogin($input: LoginInput!) {
    login(input: $input) {
      ...LoginResultFields
    }
  }
  ${LOGIN_RESULT_FIELDS}
`;

export interface FirstPasswordChangeInput {
  readonly ticket: string;
  readonly newPassword: string;
}

export interface CompleteFirstPasswordData {
  readonly completeFirstPasswordChange: LoginResult;
}

export const COMPLETE_FIRST_PASSWORD: TypedDocumentNode<
  CompleteFirstPasswordData,
  { readonly input: FirstPasswordChangeInput }
> = gql`
  mutation ClassroomCompleteFirstPassword($input: FirstPasswordChangeInput!) {
    completeFirstPasswordChange(input: $input) {
      ...LoginResultFields
    }
  }
  ${LOGIN_RESULT_FIELDS}
`;

export interface ResolveDeviceLimitData {
  readonly resolveDeviceLimit: LoginResult;
}

export interface ResolveDeviceLimitVars {
  readonly ticket: string;
  /** The other device to sign out. */
  readonly deviceId: string;
}

export const RESOLVE_DEVICE_LIMIT: TypedDocumentNode<
  ResolveDeviceLimitData,
  ResolveDeviceLimitVars
> = gql`
  mutation ClassroomResolveDeviceLimit($ticket: String!, $deviceId: ID!) {
    resolveDeviceLimit(ticket: $ticket, signOutDeviceId: $deviceId) {
      ...LoginResultFields
    }
  }
  ${LOGIN_RESULT_FIELDS}
`;

export interface LogoutData {
  readonly logout: boolean;
}

export const LOGOUT: TypedDocumentNode<LogoutData, Record<string, never>> = gql`
  mutation ClassroomLogout {
    logout
  }
`;
