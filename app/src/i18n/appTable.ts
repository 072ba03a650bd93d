/**
 * The application's own message table (Vietnamese only). A key is the dotted path of a text,
 * for example `s15.signedOut.locked`; a few keys hold a list (the weekday names).
 */
import { COMMON } from './tables/common';
import { S17 } from './tables/deviceLimit';
import { S16 } from './tables/firstPassword';
import { BOOT, CRASH, NOT_FOUND, PENDING } from './tables/frame';
import { S38P } from './tables/lessonPrep';
import { S18 } from './tables/myDay';
import { NAV } from './tables/nav';
import { QUIZ_PAGE } from './tables/quizPages';
import { S15 } from './tables/signIn';
import { UPDATE } from './tables/update';

export const APP_TABLE = {
  ...COMMON,
  boot: BOOT,
  crash: CRASH,
  s15: S15,
  s16: S16,
  s17: S17,
  s18: S18,
  nav: NAV,
  quizPage: QUIZ_PAGE,
  pending: PENDING,
  notFound: NOT_FOUND,
  update: UPDATE,
  s38p: S38P,
} as const;

type TextPaths<T> = {
  [K in keyof T & string]: T[K] extends string
    ? K
    : T[K] extends readonly unknown[]
      ? never
      : `${K}.${TextPaths<T[K]>}`;
}[keyof T & string];

type ListPaths<T> = {
  [K in keyof T & string]: T[K] extends string
    ? never
    : T[K] extends readonly string[]
      ? K
      : `${K}.${ListPaths<T[K]>}`;
}[keyof T & string];

/** Every key of the application table whose value is one text. */
export type AppKey = TextPaths<typeof APP_TABLE>;

/** Every key of the application table whose value is a list of texts. */
export type AppListKey = ListPaths<typeof APP_TABLE>;

/** The dotted keys of a nested table, in table order; a list is one key. */
export function keysOf(table: object, prefix = ''): string[] {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' || Array.isArray(value)
      ? [prefix + name]
      : keysOf(value as object, `${prefix}${name}.`),
  );
}
