/**
 * What the sign-in screens need of the page around them: the shell's secrets and device
 * identity, remembered values, time and connectivity. Tests give their own.
 */
import { createContext, useContext } from 'react';
import { realTimers, type Timers } from '@norvanta/classroom-kit';
import {
  IS_HOST,
  bffAssetUrl,
  deviceInfo,
  getToken,
  hostSchoolCode,
  rememberSchoolCode,
  rememberedSchoolCode,
  setToken,
  type DeviceIdentity,
} from '../../lib/shell';
import { pageStorage } from '../../lib/shell/page';
import { recentSchoolsIn, rememberRecentSchoolIn, type RecentSchool } from './recentSchools';

export interface SignInServices {
  /** The desktop host: the school code is typed; otherwise the page's address may name it. */
  readonly isHost: boolean;
  deviceInfo(): Promise<DeviceIdentity>;
  getToken(): Promise<string | null>;
  /** Stores the session token (desktop); null deletes it. */
  setToken(token: string | null): Promise<void>;
  rememberedSchoolCode(): string;
  rememberSchoolCode(code: string): void;
  recentSchools(): RecentSchool[];
  rememberRecentSchool(school: RecentSchool): void;
  /** Browser: the school code in the page's address. */
  hostSchoolCode(): string | null;
  /** A logo path of the back end made usable. */
  assetUrl(path: string | null | undefined): string | null;
  readonly timers: Timers;
  /** Calls `listener` whenever the browser goes online; returns the unsubscribe. */
  onOnline(listener: () => void): () => void;
  now(): number;
}

const localStore = pageStorage('local');

export const pageSignInServices: SignInServices = {
  isHost: IS_HOST,
  deviceInfo,
  getToken,
  setToken,
  rememberedSchoolCode,
  rememberSchoolCode,
  recentSchools: () => recentSchoolsIn(localStore),
  rememberRecentSchool: (school) => rememberRecentSchoolIn(localStore, school),
  hostSchoolCode,
  assetUrl: bffAssetUrl,
  timers: realTimers,
  onOnline(listener) {
    globalThis.addEventListener?.('online', listener);
    return () => globalThis.removeEventListener?.('online', listener);
  },
  now: () => Date.now(),
};

export const SignInServicesContext = createContext<SignInServices>(pageSignInServices);

export function useSignInServices(): SignInServices {
  return useContext(SignInServicesContext);
}
