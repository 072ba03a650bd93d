import { describe, expect, it } from 'vitest';
import { isSafari, roomShellOf } from './roomShell';
import { UA } from './testing/userAgents';

describe('isSafari', () => {
  it.each([
    [UA.safariMac, true],
    [UA.safariIphone, true],
    [UA.safariIpad, true],
    [UA.chromeWindows, false],
    [UA.edgeWindows, false],
    [UA.chromeIphone, false],
    [UA.firefoxIphone, false],
    [UA.chromiumLinux, false],
    [UA.firefoxLinux, false],
    [UA.hostMac, false],
  ])('%s → %s', (ua, safari) => {
    expect(isSafari(ua)).toBe(safari);
  });
});

describe('roomShellOf', () => {
  it.each([
    [false, UA.safariMac, 'safari'],
    [false, UA.chromeWindows, 'browser'],
    [false, UA.firefoxLinux, 'browser'],
    [true, UA.edgeWindows, 'windows'],
    [true, 'Mozilla/5.0 (WINDOWS NT 10.0)', 'windows'],
    [true, UA.hostLinux, 'linux'],
    [true, 'mozilla/5.0 (x11; linux x86_64)', 'linux'],
    [true, UA.hostMac, 'macos'],
    [true, '', 'macos'],
  ])('desktop=%s, %s → %s', (isHost, ua, shell) => {
    expect(roomShellOf(isHost, ua)).toBe(shell);
  });
});
