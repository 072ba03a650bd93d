/**
 * The kit's tables and languages. The room, records and review tables are each written in
 * Vietnamese and English, with the same keys in both; which one a screen shows follows the
 * subject's language, never the application's.
 */
export const ROOM_NS = 'room';
export const RECORDS_NS = 'records';
export const REVIEW_NS = 'review';

export type KitNamespace = typeof ROOM_NS | typeof RECORDS_NS | typeof REVIEW_NS;

/** The tables of the session review. */
export type ReviewNamespace = typeof RECORDS_NS | typeof REVIEW_NS;

export const KIT_LANGUAGES = ['vi', 'en'] as const;

/** A language the kit's tables are written in. */
export type KitLng = (typeof KIT_LANGUAGES)[number];

/** A subject's language as the server sends it (`RoomEntry.language`, `ClassSession.language`). */
export type RoomLanguage = 'VI' | 'EN';

/** The table language of a subject: English for `EN`, Vietnamese for anything else. */
export function lngOf(language: RoomLanguage | string | null | undefined): KitLng {
  return language === 'EN' ? 'en' : 'vi';
}
