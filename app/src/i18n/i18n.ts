/**
 * The translation service. Initialised once, in Vietnamese, with the application table as the
 * default namespace; the classroom kit's room, records and review tables are added right after.
 * How a text is chosen (plain-text interpolation, plurals, a missing key shows the key) is the
 * kit's `TEXT_OPTIONS`, shared by all four tables.
 */
import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { TEXT_OPTIONS, addReviewStrings, addRoomStrings } from '@norvanta/classroom-kit';
import { APP_TABLE } from './appTable';

export const APP_NAMESPACE = 'app';
export const APP_LANGUAGE = 'vi';

let ready = false;

/** Initialises the shared instance on the first call; later calls return it unchanged. */
export function initI18n(): I18n {
  if (ready) return i18next;
  ready = true;
  void i18next.use(initReactI18next).init({
    ...TEXT_OPTIONS,
    lng: APP_LANGUAGE,
    fallbackLng: APP_LANGUAGE,
    ns: [APP_NAMESPACE],
    defaultNS: APP_NAMESPACE,
    resources: { [APP_LANGUAGE]: { [APP_NAMESPACE]: APP_TABLE } },
    initAsync: false,
  });
  addRoomStrings();
  addReviewStrings();
  return i18next;
}
