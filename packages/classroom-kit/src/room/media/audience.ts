/**
 * The single owner of this client's track-subscription permissions in each media room. Screen
 * sharing and the room write their parts with `setAudience`; the plan is applied again whenever a
 * participant arrives or a local track comes or goes, so a new track is never open by accident.
 */
import type { MediaRoom } from '../../livekit/mediaRoom';
import { OPEN_AUDIENCE, audiencePlan, type Audience } from './rules';

const audiences = new WeakMap<MediaRoom, Audience>();
/** Media rooms by their live `livekit-client` room (what the screen holds as `RoomView.lk`). */
const byLive = new WeakMap<object, MediaRoom>();

/** Lets `setAudience` find a media room from its live room object. */
export function registerMediaRoom(room: MediaRoom): void {
  if (typeof room.lk === 'object' && room.lk !== null) byLive.set(room.lk, room);
}

function mediaRoomOf(room: MediaRoom | object): MediaRoom | null {
  return byLive.get(room) ?? ('local' in room && 'remotes' in room ? (room as MediaRoom) : null);
}

export function audienceOf(room: MediaRoom | object): Audience {
  const media = mediaRoomOf(room);
  return (media && audiences.get(media)) ?? OPEN_AUDIENCE;
}

/** Changes this client's audience in `room` (the media room or its live room) and applies it. */
export function setAudience(room: MediaRoom | object, patch: Partial<Audience>): void {
  const media = mediaRoomOf(room);
  if (!media) return;
  audiences.set(media, { ...audienceOf(media), ...patch });
  reapplyAudience(media);
}

export function reapplyAudience(target: MediaRoom | object): void {
  const room = mediaRoomOf(target);
  if (!room) return;
  const plan = audiencePlan(
    audienceOf(room),
    room.remotes.map((p) => p.identity),
    room.local.publications.map((p) => ({ sid: p.sid, source: p.source })),
  );
  try {
    if (plan.all) room.local.setTrackSubscriptionPermissions(true, []);
    else room.local.setTrackSubscriptionPermissions(false, plan.permissions);
  } catch {
    // The room is closing; the next room starts with its own plan.
  }
}
