import { describe, expect, it } from 'vitest';
import { browserDeviceLabel, deviceInfoOf, hostPlatformOf, isDesktopComputer } from './device';
import { HostCommandError } from './hostBridge';
import { fakeHostBridge } from './testing/fakeHostBridge';
import { UA } from './testing/userAgents';

describe('browserDeviceLabel', () => {
  it.each([
    // Edge also carries Chrome/ and Safari/: the first mark in order wins
    [UA.edgeWindows, 0, 'Edge trên Windows'],
    [UA.chromeWindows, 0, 'Chrome trên Windows'],
    [UA.cocCocWindows, 0, 'Cốc Cốc trên Windows'],
    ['Mozilla/5.0 (Windows NT 10.0) CocCoc/1.0 Chrome/1.0', 0, 'Cốc Cốc trên Windows'],
    [UA.operaMac, 0, 'Opera trên macOS'],
    [UA.firefoxLinux, 0, 'Firefox trên Linux'],
    // Android user agents also say Linux: Android is checked first
    [UA.chromeAndroid, 5, 'Chrome trên Android'],
    [UA.chromeIphone, 5, 'Chrome trên iPhone'],
    [UA.chromebook, 0, 'Chrome trên Chromebook'],
    [UA.safariMac, 0, 'Safari trên macOS'],
    // an iPad asking for desktop pages reports a Mac user agent, but has touch points
    [UA.safariMac, 5, 'Safari trên iPad'],
    [UA.safariMac, 1, 'Safari trên macOS'],
    [UA.safariIpad, 5, 'Safari trên iPad'],
    ['Mozilla/5.0 (PlayStation 5) AppleWebKit/605.1.15 (KHTML, like Gecko)', 0, 'Trình duyệt'],
    ['', 0, 'Trình duyệt'],
    ['SomeBot/1.0 (Windows NT 10.0)', 0, 'Trình duyệt trên Windows'],
  ])('%s with %i touch points → %s', (ua, touchPoints, label) => {
    expect(browserDeviceLabel(ua, touchPoints)).toBe(label);
  });
});

describe('hostPlatformOf', () => {
  it.each([
    ['windows', 'WINDOWS'],
    ['linux', 'LINUX'],
    ['macos', 'MACOS'],
    ['darwin', 'MACOS'],
    [undefined, 'MACOS'],
  ])('%j → %s', (platform, expected) => {
    expect(hostPlatformOf(platform)).toBe(expected);
  });
});

describe('deviceInfoOf', () => {
  const browser = { userAgent: UA.chromeWindows, maxTouchPoints: 0 };

  it("in the desktop host takes the host's platform and its name cut to 60 characters", async () => {
    const name = 'Phòng máy số 3 — '.padEnd(70, 'x');
    const bridge = fakeHostBridge({ device_info: () => ({ platform: 'linux', name }) });
    expect(await deviceInfoOf(bridge, browser)).toEqual({
      platform: 'LINUX',
      label: name.slice(0, 60),
    });
    expect(bridge.calls).toEqual([{ command: 'device_info', args: undefined }]);
  });

  it('never cuts a character outside the basic plane in half', async () => {
    const name = `${'a'.repeat(59)}🍎🍎`;
    const bridge = fakeHostBridge({ device_info: () => ({ platform: 'windows', name }) });
    expect(await deviceInfoOf(bridge, browser)).toEqual({
      platform: 'WINDOWS',
      label: `${'a'.repeat(59)}🍎`,
    });
  });

  it('in the browser is WEB with the browser label and asks no host', async () => {
    expect(await deviceInfoOf(null, { userAgent: UA.safariMac, maxTouchPoints: 5 })).toEqual({
      platform: 'WEB',
      label: 'Safari trên iPad',
    });
  });

  it('passes a host failure to the caller', async () => {
    const bridge = fakeHostBridge({
      device_info: () => {
        throw 'lỗi máy chủ';
      },
    });
    await expect(deviceInfoOf(bridge, browser)).rejects.toBeInstanceOf(HostCommandError);
  });
});

describe('isDesktopComputer', () => {
  it.each<[string, number, boolean]>([
    [UA.chromeWindows, 0, true],
    [UA.safariMac, 0, true],
    [UA.chromiumLinux, 0, true],
    [UA.chromebook, 0, true],
    // An iPad asking for desktop pages with a Mac user agent is still a tablet.
    [UA.safariMac, 5, false],
    [UA.safariIpad, 5, false],
    [UA.chromeAndroid, 5, false],
    [UA.firefoxIphone, 5, false],
    ['Mozilla/5.0 (compatible)', 0, false],
  ])('%s with %i touch points: %s', (ua, touch, desktop) => {
    expect(isDesktopComputer(ua, touch)).toBe(desktop);
  });
});
