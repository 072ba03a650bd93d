/**
 * What the realtime hooks use: the page's channel, time, randomness and the browser's network
 * state. Screens get the page's own; tests provide theirs.
 */
import {
  cryptoRandomUnit,
  realTimers,
  type RandomUnit,
  type Timers,
} from '@norvanta/classroom-kit';
import { createContext, useContext, type ReactNode } from 'react';
import { pageBrowserOnline, type BrowserOnline } from './browserOnline';
import { pageRtChannel } from './pageChannel';
import type { RtChannel } from './rtChannel';

export interface RtServices {
  readonly channel: RtChannel;
  readonly timers: Timers;
  readonly random: RandomUnit;
  readonly browserOnline: BrowserOnline;
}

const RtServicesContext = createContext<RtServices | null>(null);

let pageServices: RtServices | null = null;

/** The page's services; the channel is made on first use. */
function pageRtServices(): RtServices {
  pageServices ??= {
    channel: pageRtChannel(),
    timers: realTimers,
    random: cryptoRandomUnit,
    browserOnline: pageBrowserOnline,
  };
  return pageServices;
}

export function RtServicesProvider({
  services,
  children,
}: {
  readonly services: RtServices;
  readonly children?: ReactNode;
}) {
  return <RtServicesContext.Provider value={services}>{children}</RtServicesContext.Provider>;
}

export function useRtServices(): RtServices {
  return useContext(RtServicesContext) ?? pageRtServices();
}
