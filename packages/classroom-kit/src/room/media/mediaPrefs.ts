/**
 * The user's microphone and camera choice for this tab, kept in session storage so a reload does
 * not switch on a device the user had just turned off. Device ids stay in memory.
 */
import type { MediaPrefs } from './types';

export const MEDIA_PREFS_KEY = 'norvanta.edu.roomMedia';
export const DEFAULT_MEDIA_PREFS: MediaPrefs = { micOn: true, camOn: true };

export function readMediaPrefs(storage: Pick<Storage, 'getItem'> | null = sessionStore()): MediaPrefs {
  try {
    const raw = storage?.getItem(MEDIA_PREFS_KEY);
    if (raw == null) return DEFAULT_MEDIA_PREFS;
    const v = JSON.parse(raw) as unknown;
    if (typeof v === 'object' && v !== null) {
      const { micOn, camOn } = v as Record<string, unknown>;
      if (typeof micOn === 'boolean' && typeof camOn === 'boolean') return { micOn, camOn };
    }
  } catch {
    // unreadable: the default
  }
  return DEFAULT_MEDIA_PREFS;
}

export function writeMediaPrefs(prefs: MediaPrefs, storage: Pick<Storage, 'setItem'> | null = sessionStore()): void {
  try {
    storage?.setItem(MEDIA_PREFS_KEY, JSON.stringify({ micOn: prefs.micOn, camOn: prefs.camOn }));
  } catch {
    // storage full or refused: the choice lives for this page only
  }
}

function sessionStore(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}
