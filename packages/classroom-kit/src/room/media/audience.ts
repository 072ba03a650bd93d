/**
 * The single owner of this client's track-subscription permissions in each media room. Screen
 * sharing and the room write their parts with `setAudience`; the plan is applied again whenever a
 * participant arrives or a local track comes or goes, so a new track is never open by accident.
 */
import type { MediaRoom } from '../../livekit/mediaRoom';
import { OPEN_AUDIENCE, audiencePlan, type Audience } from './rules';

const audiences = new WeakMap<MediaRoom, Audience>();

export function audienceOf(room: MediaRoom): Audience {
  return audiences.get(room) ?? OPEN_AUDIENCE;
}

export function setAudience(room: MediaRoom, patch: Partial<Audience>): void {
  audiences.set(room, { ...audienceOf(room), ...patch });
  reapplyAudience(room);
}

export function reapplyAudience(room: MediaRoom): void {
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
