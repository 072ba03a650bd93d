/**
 * The translation service. Initialised once, in Vietnamese, with the application table as the
 * default namespace. Texts are inserted as plain text (the interface never reads a text as
 * mark-up), so interpolation does no escaping.
 */
import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { APP_TABLE } from './appTable';

export const APP_NAMESPACE = 'app';
export const APP_LANGUAGE = 'vi';

let ready = false;

/** Initialises the shared instance on the first call; later calls return it unchanged. */
export function initI18n(): I18n {
  if (ready) return i18next;
  ready = true;
  void i18next.use(initReactI18next).init({
    lng: APP_LANGUAGE,
    fallbackLng: APP_LANGUAGE,
    ns: [APP_NAMESPACE],
    defaultNS: APP_NAMESPACE,
    resources: { [APP_LANGUAGE]: { [APP_NAMESPACE]: APP_TABLE } },
    interpolation: { escapeValue: false },
    returnObjects: true,
    initAsync: false,
  });
  return i18next;
}
