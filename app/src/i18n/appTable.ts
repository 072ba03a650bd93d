/**
 * The application's own message table (Vietnamese only). A key is the dotted path of a text,
 * for example `s15.signedOut.locked`.
 */
import { COMMON } from './tables/common';
import { S17 } from './tables/deviceLimit';
import { S16 } from './tables/firstPassword';
import { BOOT, CRASH, NOT_FOUND } from './tables/frame';
import { S18 } from './tables/myDay';
import { S15 } from './tables/signIn';

export const APP_TABLE = {
  ...COMMON,
  boot: BOOT,
  crash: CRASH,
  notFound: NOT_FOUND,
  s15: S15,
  s16: S16,
  s17: S17,
  s18: S18,
} as const;

type LeafPaths<T> = {
  [K in keyof T & string]: T[K] extends string ? K : `${K}.${LeafPaths<T[K]>}`;
}[keyof T & string];

/** Every key of the application table. */
export type AppKey = LeafPaths<typeof APP_TABLE>;

/** The dotted keys of a nested table, in table order. */
export function keysOf(table: object, prefix = ''): string[] {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keysOf(value as object, `${prefix}${name}.`),
  );
}
