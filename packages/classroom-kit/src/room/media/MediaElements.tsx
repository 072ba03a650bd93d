/**
 * Elements that play the room's tracks: hidden audio sinks for remote microphones, and the
 * camera video of one tile (the own tile mirrored).
 */
import { useEffect, useRef } from 'react';
import type { MediaTrack } from '../../livekit/mediaRoom';

/** One hidden audio element per remote microphone track. */
export function RoomAudio({ tracks }: { readonly tracks: readonly MediaTrack[] }) {
  return (
    <div hidden>
      {tracks.map((t) => (
        <AudioSink key={t.sid} track={t} />
      ))}
    </div>
  );
}

function AudioSink({ track }: { readonly track: MediaTrack }) {
  const ref = useRef<HTMLAudioElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    track.attach(el);
    return () => track.detach(el);
  }, [track]);
  return <audio ref={ref} autoPlay />;
}

export interface TrackVideoProps {
  readonly track: MediaTrack | null;
  /** The own camera is shown mirrored. */
  readonly mirrored?: boolean;
  readonly className?: string;
}

/** Attaches a camera track to a tile's video element. */
export function TrackVideo({ track, mirrored = false, className }: TrackVideoProps) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || !track) return;
    track.attach(el);
    return () => track.detach(el);
  }, [track]);
  if (!track) return null;
  return (
    <video
      ref={ref}
      className={className}
      autoPlay
      playsInline
      muted
      style={{ objectFit: 'cover', width: '100%', height: '100%', ...(mirrored ? { transform: 'scaleX(-1)' } : {}) }}
    />
  );
}
