/**
 * The join the device check made, handed to the room route of its subject (memory only: a reload
 * joins again). The room takes it once.
 */
import type { RoomJoin } from '@norvanta/classroom-kit/room/media/types';
import type { ClassSession } from '../../api';

const joins = new Map<string, RoomJoin<ClassSession>>();

export function handRoomJoin(subjectId: string, join: RoomJoin<ClassSession>): void {
  joins.set(subjectId, join);
}

export function takeRoomJoin(subjectId: string): RoomJoin<ClassSession> | null {
  const join = joins.get(subjectId) ?? null;
  joins.delete(subjectId);
  return join;
}
