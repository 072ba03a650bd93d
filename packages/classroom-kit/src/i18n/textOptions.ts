import type { InitOptions } from 'i18next';

/**
 * How every table's texts are chosen, shared by the application's start-up and the kit:
 * - values are inserted as plain text (the interface never reads a text as mark-up), so no
 *   escaping happens at interpolation;
 * - a key whose value is a list or a group returns it as such (weekday names);
 * - a key the table lacks, or holds empty, shows the key itself.
 * Plurals (`_one` / `_other`) follow the language's plural rules; in Vietnamese every count is
 * "other".
 */
export const TEXT_OPTIONS = {
  interpolation: { escapeValue: false },
  returnObjects: true,
  returnNull: false,
  returnEmptyString: false,
} as const satisfies InitOptions;
