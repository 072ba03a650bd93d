/**
 * The joins handed from the device check to the room: per subject, the media connection and the
 * session of the latest successful `joinClassSession`. In memory only — a token never touches
 * storage, so a reload, a direct address or a new tab joins again from the room.
 */
import type { RoomJoin } from '../media/types';

const joins = new Map<string, RoomJoin>();

export function storeRoomJoin<Session>(subjectId: string, join: RoomJoin<Session>): void {
  joins.set(subjectId, join);
}

/** The stored join of a subject, or null. */
export function roomJoinOf<Session = unknown>(subjectId: string): RoomJoin<Session> | null {
  return (joins.get(subjectId) as RoomJoin<Session> | undefined) ?? null;
}

/** Forgets a subject's join (the room was left, or its token was refused). */
export function dropRoomJoin(subjectId: string): void {
  joins.delete(subjectId);
}
