import { useMemo } from 'react';
import { ROOM_NS, type ReviewNamespace } from './languages';
import { kitT, type KitT } from './kitT';
import { useRoomLanguage } from './RoomLanguage';

/** The room table's text function in the language of the enclosing provider. */
export function useRoomT(): KitT {
  const lng = useRoomLanguage();
  return useMemo(() => kitT(ROOM_NS, lng), [lng]);
}

/** The `records` or `review` table's text function in the language of the enclosing provider. */
export function useReviewT(ns: ReviewNamespace): KitT {
  const lng = useRoomLanguage();
  return useMemo(() => kitT(ns, lng), [ns, lng]);
}
