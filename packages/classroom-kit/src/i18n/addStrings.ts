import i18next from 'i18next';
import { KIT_LANGUAGES, RECORDS_NS, REVIEW_NS, ROOM_NS, type KitNamespace } from './languages';
import { KIT_TABLES } from './kitTables';

/**
 * Adds a kit table in both languages to the translation service the application initialised.
 * A table already there is left as it is, so adding twice does nothing.
 */
function addTable(ns: KitNamespace): void {
  for (const lng of KIT_LANGUAGES) {
    if (i18next.hasResourceBundle(lng, ns)) continue;
    i18next.addResourceBundle(lng, ns, KIT_TABLES[ns][lng]);
  }
}

/** The live room's table. */
export function addRoomStrings(): void {
  addTable(ROOM_NS);
}

/** The session review's records and review tables. */
export function addReviewStrings(): void {
  addTable(RECORDS_NS);
  addTable(REVIEW_NS);
}
