/**
 * The device identity sent with sign-in: a platform and a label that lets a person recognise
 * this device in their device list. The label is never used for authorisation.
 */
import { callHost, hostBridge, type HostBridge } from './hostBridge';
import { pageBrowserFacts, type BrowserFacts } from './page';

export type DevicePlatform = 'WINDOWS' | 'MACOS' | 'LINUX' | 'WEB';

export interface DeviceIdentity {
  readonly platform: DevicePlatform;
  readonly label: string;
}

export const DEVICE_LABEL_MAX = 60;

/** The platform named by the host's `device_info` answer. */
export function hostPlatformOf(platform: unknown): DevicePlatform {
  if (platform === 'windows') return 'WINDOWS';
  if (platform === 'linux') return 'LINUX';
  return 'MACOS';
}

const BROWSER_MARKS: ReadonlyArray<readonly [RegExp, string]> = [
  [/Edg\//, 'Edge'],
  [/CocCoc|coc_coc/i, 'Cốc Cốc'],
  [/OPR\//, 'Opera'],
  [/Firefox\//, 'Firefox'],
  [/Chrome\/|CriOS\//, 'Chrome'],
  [/Safari\//, 'Safari'],
];

const SYSTEM_MARKS: ReadonlyArray<readonly [RegExp, string]> = [
  [/iPhone/, 'iPhone'],
  [/Android/, 'Android'],
  [/Windows/, 'Windows'],
  [/CrOS/, 'Chromebook'],
  [/Mac OS X|Macintosh/, 'macOS'],
  [/Linux/, 'Linux'],
];

function firstMark(ua: string, marks: ReadonlyArray<readonly [RegExp, string]>): string | null {
  for (const [mark, name] of marks) if (mark.test(ua)) return name;
  return null;
}

function systemOf(ua: string, maxTouchPoints: number): string | null {
  // An iPad asks for desktop pages with a Mac user agent; its touch points give it away.
  if (ua.includes('iPad') || (ua.includes('Macintosh') && maxTouchPoints > 1)) return 'iPad';
  return firstMark(ua, SYSTEM_MARKS);
}

const DESKTOP_SYSTEMS: ReadonlySet<string> = new Set(['Windows', 'Chromebook', 'macOS', 'Linux']);

/** A desktop or laptop computer (not a phone or tablet), where desktop apps may be installed. */
export function isDesktopComputer(ua: string, maxTouchPoints: number): boolean {
  const system = systemOf(ua, maxTouchPoints);
  return system !== null && DESKTOP_SYSTEMS.has(system);
}

/** "Chrome trên Windows", or the browser alone when the system is unknown. */
export function browserDeviceLabel(ua: string, maxTouchPoints: number): string {
  const browser = firstMark(ua, BROWSER_MARKS) ?? 'Trình duyệt';
  const system = systemOf(ua, maxTouchPoints);
  return system === null ? browser : `${browser} trên ${system}`;
}

function cutLabel(name: unknown): string {
  if (typeof name !== 'string') return '';
  // Cut by code points so a character outside the BMP is never split in half.
  return Array.from(name).slice(0, DEVICE_LABEL_MAX).join('');
}

/** Host failures reach the caller as `HostCommandError`. */
export async function deviceInfoOf(
  bridge: HostBridge | null,
  browser: BrowserFacts,
): Promise<DeviceIdentity> {
  if (bridge === null) {
    return { platform: 'WEB', label: browserDeviceLabel(browser.userAgent, browser.maxTouchPoints) };
  }
  const answer = await callHost(bridge, 'device_info');
  const { platform, name } =
    typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  return { platform: hostPlatformOf(platform), label: cutLabel(name) };
}

export function deviceInfo(): Promise<DeviceIdentity> {
  return deviceInfoOf(hostBridge(), pageBrowserFacts());
}
