export * from './checkRules';
export * from './tabClaims';
export { createLocalMedia, type DeviceChoice, type LocalMedia, type LocalMediaDeps, type LocalMediaSnapshot } from './localMedia';
export { createNetworkProbe, measureNetwork, type NetworkProbe, type NetworkProbeSnapshot, type ProbeConnection } from './networkProbe';
export { createSpeakerTest, heardBefore, webTunePlayer, type SpeakerMemory, type SpeakerSnapshot, type SpeakerTest, type TunePlayer } from './speakerTest';
export { useLocalMedia, useNetworkProbe, useSpeakerTest, type LocalMediaView, type NetworkProbeView, type SpeakerView } from './useDeviceCheck';
