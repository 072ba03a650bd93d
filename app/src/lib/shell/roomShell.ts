/**
 * Which kind of shell the live room is in; it chooses the instructions shown when microphone or
 * camera access is blocked, and whether the host picks the capture surface.
 */
import { IS_HOST } from './hostBridge';
import { pageBrowserFacts } from './page';

export type RoomShell = 'browser' | 'safari' | 'macos' | 'windows' | 'linux';

const NOT_SAFARI = /Chrome\/|Chromium\/|CriOS\/|Edg\/|FxiOS\/|Firefox\//;

export function isSafari(ua: string): boolean {
  return ua.includes('Safari/') && !NOT_SAFARI.test(ua);
}

export function roomShellOf(isHost: boolean, ua: string): RoomShell {
  if (!isHost) return isSafari(ua) ? 'safari' : 'browser';
  if (/windows/i.test(ua)) return 'windows';
  if (/linux/i.test(ua)) return 'linux';
  return 'macos';
}

export function roomShell(): RoomShell {
  return roomShellOf(IS_HOST, pageBrowserFacts().userAgent);
}
