/**
 * The shell bridge: the only part of the interface that knows whether it runs inside the
 * desktop host or in a browser, and the only one that talks to the host.
 */
export { HostCommandError, type HostBridge } from './hostBridge';

export type { BuildSettings } from './settings';

export {
  BEARER,
  COLLAB_HTTP,
  COLLAB_PROTOCOL,
  COLLAB_URL,
  GRAPHQL_URL,
  IS_HOST,
  RT_PROTOCOL,
  RT_URL,
  SHELL,
  bffAssetUrl,
  collabProtocols,
  collabUrlOf,
  hostSchoolCode,
  rtProtocols,
  schoolWebAddress,
  withSchoolParam,
  type ShellKind,
} from './endpoints';

export {
  REPLACE_SESSION_HEADER,
  getDeviceKey,
  getToken,
  replaceSessionHeaders,
  setToken,
} from './secrets';

export {
  DEVICE_LABEL_MAX,
  browserDeviceLabel,
  deviceInfo,
  isDesktopComputer,
  type DeviceIdentity,
  type DevicePlatform,
} from './device';

export { isSafari, roomShell, type RoomShell } from './roomShell';

export {
  openAppWindow,
  openExternalLink,
  shareSurfacePicker,
  type AppWindowOpener,
  type ExternalLinkOpener,
  type ShareSurface,
  type ShareSurfacePicker,
} from './hostServices';

export {
  onUpdateProgress,
  updateCheck,
  updateInstall,
  updateSetInRoom,
  type UpdateCheckResult,
  type UpdateErrorCode,
  type UpdateInstallResult,
  type UpdatePhase,
  type UpdateProgress,
} from './updater';

export { currentLink, onNewLink } from './hostLinks';

export {
  SIGNED_OUT_TTL_MS,
  rememberSchoolCode,
  rememberSignedOut,
  rememberedSchoolCode,
  rememberedSignedOut,
} from './remembered';
