/**
 * Host services that have a plain browser counterpart or none: opening a link in the system
 * browser, a second application window, and the capture-surface choice on macOS.
 */
import { callHost, hostBridge, type HostBridge } from './hostBridge';
import { openPageTab, type TabOpener } from './page';
import { roomShell, type RoomShell } from './roomShell';

export type ExternalLinkOpener = (href: string) => Promise<void>;
export type AppWindowOpener = (path: string, label: string, title: string) => Promise<void>;
export type ShareSurface = 'screen' | 'window';
export type ShareSurfacePicker = (surface: ShareSurface) => Promise<void>;

/**
 * Opens links in the system browser through the host (the web view does not open new windows
 * by itself). Undefined in the browser, where a link's default behaviour already opens a tab.
 */
export function externalLinkOpenerOf(bridge: HostBridge | null): ExternalLinkOpener | undefined {
  if (bridge === null) return undefined;
  return async (href) => {
    try {
      await callHost(bridge, 'open_link', { url: href });
    } catch {
      // Nothing to tell the user: the link simply does not open.
    }
  };
}

/** A host window label: every character outside [a-zA-Z0-9-] becomes "-". */
export function windowLabelOf(label: string): string {
  return label.replace(/[^a-zA-Z0-9-]/gu, '-');
}

/**
 * Browser: a new tab. Desktop host: the host focuses the window with that label or creates it
 * (1100 × 760, at least 900 × 600).
 */
export function appWindowOpenerOf(bridge: HostBridge | null, openTab: TabOpener): AppWindowOpener {
  if (bridge === null) {
    return async (path) => {
      openTab(path, '_blank', 'noopener');
    };
  }
  return async (path, label, title) => {
    try {
      await callHost(bridge, 'open_window', { path, label: windowLabelOf(label), title });
    } catch (err) {
      console.warn('[shell] không mở được cửa sổ', err);
    }
  };
}

/** Only the macOS host chooses the capture picker itself; elsewhere the picker is used as is. */
export function shareSurfacePickerOf(
  bridge: HostBridge | null,
  shell: RoomShell,
): ShareSurfacePicker | undefined {
  if (bridge === null || shell !== 'macos') return undefined;
  return async (surface) => {
    try {
      await callHost(bridge, 'share_surface', { surface });
    } catch {
      // Capture still starts; the system picker decides.
    }
  };
}

export const openExternalLink: ExternalLinkOpener | undefined = externalLinkOpenerOf(hostBridge());
export const openAppWindow: AppWindowOpener = appWindowOpenerOf(hostBridge(), openPageTab);
export const shareSurfacePicker: ShareSurfacePicker | undefined = shareSurfacePickerOf(
  hostBridge(),
  roomShell(),
);
