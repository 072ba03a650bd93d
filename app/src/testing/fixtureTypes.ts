/** The wire shapes the fake server answers with (with the type names the server sends). */
import type {
  DeviceLimit as ApiDeviceLimit,
  LoginDevice,
  LoginResult as ApiLoginResult,
  LoginStatus,
  Viewer as ApiViewer,
} from '../api';

export type { LoginStatus };
export type Viewer = ApiViewer & { readonly __typename: 'Viewer' };
export type Device = LoginDevice & { readonly __typename: 'Device' };
export type DeviceLimit = Omit<ApiDeviceLimit, 'current' | 'others'> & {
  readonly __typename: 'DeviceLimit';
  readonly current: Device;
  readonly others: readonly Device[];
};
export type LoginResult = Omit<ApiLoginResult, 'deviceLimit'> & {
  readonly __typename: 'ClassroomLoginResult';
  readonly deviceLimit: DeviceLimit | null;
};
