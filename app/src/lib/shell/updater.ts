/**
 * The interface's side of the host's self-updater: typed wrappers of its commands and its
 * progress event. Outside the desktop host there is no updater: checks and installs answer
 * DISABLED, and the rest does nothing.
 *
 * A command that fails to reach the host rejects with `HostCommandError`; an answer of an
 * unexpected shape is read as an ERROR result.
 */
import { callHost, hostBridge, type HostBridge } from './hostBridge';

export type UpdateErrorCode =
  | 'UPDATE_BLOCKED_IN_ROOM'
  | 'CHECK_FAILED'
  | 'DOWNLOAD_FAILED'
  | 'SIGNATURE_INVALID'
  | 'INSTALL_FAILED';

export type UpdateCheckResult =
  | { readonly status: 'DISABLED' }
  | { readonly status: 'NO_UPDATE'; readonly currentVersion: string }
  | {
      readonly status: 'UPDATE_AVAILABLE';
      readonly currentVersion: string;
      readonly version: string;
      readonly notes: string | null;
      readonly forceUpdate: boolean;
    }
  | { readonly status: 'ERROR'; readonly code: UpdateErrorCode };

export type UpdateInstallResult =
  | { readonly status: 'DISABLED' }
  | { readonly status: 'UPDATE_BLOCKED_IN_ROOM' }
  | { readonly status: 'NO_UPDATE' }
  | { readonly status: 'ALREADY_INSTALLING' }
  | { readonly status: 'INSTALLED'; readonly version: string }
  | { readonly status: 'ERROR'; readonly code: UpdateErrorCode };

export type UpdatePhase = 'checking' | 'downloading' | 'installing' | 'success' | 'error' | 'blocked';

export interface UpdateProgress {
  readonly phase: UpdatePhase;
  readonly version: string | null;
  readonly downloaded: number;
  readonly total: number | null;
  readonly code: UpdateErrorCode | null;
}

export const UPDATE_PROGRESS_EVENT = 'norvanta://cap-nhat';

const ERROR_CODES: ReadonlySet<string> = new Set<UpdateErrorCode>([
  'UPDATE_BLOCKED_IN_ROOM',
  'CHECK_FAILED',
  'DOWNLOAD_FAILED',
  'SIGNATURE_INVALID',
  'INSTALL_FAILED',
]);

const PHASES: ReadonlySet<string> = new Set<UpdatePhase>([
  'checking',
  'downloading',
  'installing',
  'success',
  'error',
  'blocked',
]);

type Fields = Record<string, unknown>;

function fieldsOf(raw: unknown): Fields {
  return typeof raw === 'object' && raw !== null ? (raw as Fields) : {};
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function errorCodeOf(value: unknown): UpdateErrorCode | null {
  return typeof value === 'string' && ERROR_CODES.has(value) ? (value as UpdateErrorCode) : null;
}

export function updateCheckResultOf(raw: unknown): UpdateCheckResult {
  const f = fieldsOf(raw);
  switch (f.status) {
    case 'DISABLED':
      return { status: 'DISABLED' };
    case 'NO_UPDATE':
      return { status: 'NO_UPDATE', currentVersion: text(f.currentVersion) };
    case 'UPDATE_AVAILABLE':
      return {
        status: 'UPDATE_AVAILABLE',
        currentVersion: text(f.currentVersion),
        version: text(f.version),
        notes: typeof f.notes === 'string' ? f.notes : null,
        forceUpdate: f.forceUpdate === true,
      };
    default:
      return { status: 'ERROR', code: errorCodeOf(f.code) ?? 'CHECK_FAILED' };
  }
}

export function updateInstallResultOf(raw: unknown): UpdateInstallResult {
  const f = fieldsOf(raw);
  switch (f.status) {
    case 'DISABLED':
    case 'UPDATE_BLOCKED_IN_ROOM':
    case 'NO_UPDATE':
    case 'ALREADY_INSTALLING':
      return { status: f.status };
    case 'INSTALLED':
      return { status: 'INSTALLED', version: text(f.version) };
    default:
      return { status: 'ERROR', code: errorCodeOf(f.code) ?? 'INSTALL_FAILED' };
  }
}

/** A progress event's payload, or null when it is not one. */
export function updateProgressOf(raw: unknown): UpdateProgress | null {
  const f = fieldsOf(raw);
  if (typeof f.phase !== 'string' || !PHASES.has(f.phase)) return null;
  const downloaded = f.downloaded;
  const total = f.total;
  return {
    phase: f.phase as UpdatePhase,
    version: typeof f.version === 'string' ? f.version : null,
    downloaded: typeof downloaded === 'number' && Number.isFinite(downloaded) ? downloaded : 0,
    total: typeof total === 'number' && Number.isFinite(total) ? total : null,
    code: errorCodeOf(f.code),
  };
}

export interface Updater {
  check(): Promise<UpdateCheckResult>;
  install(): Promise<UpdateInstallResult>;
  /** While in a room the host neither downloads nor installs. */
  setInRoom(inRoom: boolean): Promise<void>;
  /** Subscribes to progress events; returns the unsubscribe function. */
  onProgress(cb: (progress: UpdateProgress) => void): () => void;
}

export function updaterOf(bridge: HostBridge | null): Updater {
  if (bridge === null) {
    return {
      check: async () => ({ status: 'DISABLED' }),
      install: async () => ({ status: 'DISABLED' }),
      setInRoom: async () => {},
      onProgress: () => () => {},
    };
  }
  return {
    check: async () => updateCheckResultOf(await callHost(bridge, 'update_check')),
    install: async () => updateInstallResultOf(await callHost(bridge, 'update_install')),
    setInRoom: async (inRoom) => {
      await callHost(bridge, 'update_set_in_room', { inRoom });
    },
    onProgress: (cb) =>
      bridge.listen(UPDATE_PROGRESS_EVENT, (payload) => {
        const progress = updateProgressOf(payload);
        if (progress !== null) cb(progress);
      }),
  };
}

const pageUpdater = updaterOf(hostBridge());

export const updateCheck: () => Promise<UpdateCheckResult> = pageUpdater.check;
export const updateInstall: () => Promise<UpdateInstallResult> = pageUpdater.install;
export const updateSetInRoom: (inRoom: boolean) => Promise<void> = pageUpdater.setInRoom;
export const onUpdateProgress: (cb: (progress: UpdateProgress) => void) => () => void =
  pageUpdater.onProgress;
