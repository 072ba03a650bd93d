import i18next from 'i18next';
import type { KitLng, KitNamespace } from './languages';

/** Values filled into a text's `{{name}}` placeholders; `count` picks the plural form. */
export type TextVars = Readonly<Record<string, string | number>>;

/** A text of one kit table in one language; a key the table lacks shows the key itself. */
export type KitT = (key: string, vars?: TextVars) => string;

/**
 * The text function of one kit table in one language. The table's language never falls back to
 * another: the two languages hold the same keys, and a key missing from one (a level variant the
 * table does not write, for instance `bAllGranted_kid`) must show the key, not the other
 * language's text and not the plain key's.
 */
export function kitT(ns: KitNamespace, lng: KitLng): KitT {
  return (key, vars) => String(i18next.t(key, { ...vars, lng, ns, fallbackLng: false }));
}
