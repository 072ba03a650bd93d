/**
 * The joined class of each subject, in memory only (the media token never touches storage): the
 * device check puts it here after a successful join and the room route reads it.
 */
import { createStore, type Store } from '../../logic/store';
import type { RoomJoin } from './types';

const joins = createStore<ReadonlyMap<string, RoomJoin>>(new Map());

export const roomJoins: Store<ReadonlyMap<string, RoomJoin>> = joins;

export function rememberJoin(subjectId: string, join: RoomJoin): void {
  const next = new Map(joins.getSnapshot());
  next.set(subjectId, join);
  joins.set(next);
}

export function joinOf<Session = unknown>(subjectId: string): RoomJoin<Session> | null {
  return (joins.getSnapshot().get(subjectId) as RoomJoin<Session> | undefined) ?? null;
}

export function forgetJoin(subjectId: string): void {
  if (!joins.getSnapshot().has(subjectId)) return;
  const next = new Map(joins.getSnapshot());
  next.delete(subjectId);
  joins.set(next);
}
