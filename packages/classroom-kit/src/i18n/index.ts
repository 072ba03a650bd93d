export {
  KIT_LANGUAGES,
  RECORDS_NS,
  REVIEW_NS,
  ROOM_NS,
  lngOf,
  type KitLng,
  type KitNamespace,
  type ReviewNamespace,
  type RoomLanguage,
} from './languages';
export { TEXT_OPTIONS } from './textOptions';
export { KIT_TABLES } from './kitTables';
export { addReviewStrings, addRoomStrings } from './addStrings';
export { kitT, type KitT, type TextVars } from './kitT';
export { RoomLanguageProvider, RoomLanguageScope, useRoomLanguage } from './RoomLanguage';
export { useReviewT, useRoomT } from './useKitT';
export type { KitTable } from './tableShape';
