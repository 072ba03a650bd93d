import { RECORDS_EN } from './records/en';
import { RECORDS_VI } from './records/vi';
import { REVIEW_EN } from './review/en';
import { REVIEW_VI } from './review/vi';
import { ROOM_EN } from './room/en';
import { ROOM_VI } from './room/vi';
import type { KitLng, KitNamespace } from './languages';
import type { KitTable } from './tableShape';

/** Every kit table by namespace and language. */
export const KIT_TABLES: Readonly<Record<KitNamespace, Readonly<Record<KitLng, KitTable>>>> = {
  room: { vi: ROOM_VI, en: ROOM_EN },
  records: { vi: RECORDS_VI, en: RECORDS_EN },
  review: { vi: REVIEW_VI, en: REVIEW_EN },
};
