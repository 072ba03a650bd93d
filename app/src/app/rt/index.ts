export { useRtBusOk, useRtOnline, useSafetyPollMs, useSessionChannel } from './hooks';
export type { SessionChannelHandlers } from './hooks';
export { pageRtChannel, sessionLostOnRevoke } from './pageChannel';
export {
  createRtChannel,
  type ChannelMembership,
  type RtChannel,
  type RtChannelSnapshot,
} from './rtChannel';
export { RtServicesProvider, useRtServices, type RtServices } from './rtServices';
export { browserOnlineOf, type BrowserOnline } from './browserOnline';
