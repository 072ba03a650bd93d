export * from './types';
export * from './rules';
export { setAudience, reapplyAudience, audienceOf } from './audience';
export { LEAVE_GRACE_MS, isLeaving, markLeaving, quietLeaveErrors } from './leaveNoise';
export { DEFAULT_MEDIA_PREFS, MEDIA_PREFS_KEY, readMediaPrefs, writeMediaPrefs } from './mediaPrefs';
export { RoomMediaSession, type RoomMediaEnv } from './roomMediaSession';
export { browserRoomEnv, useQualityFallback, useRoom, useStageSpeaker, useWakeLock, type QualityFallback } from './useRoom';
export { RoomAudio, TrackVideo, type TrackVideoProps } from './MediaElements';
