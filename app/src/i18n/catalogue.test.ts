/**
 * The message tables against the key catalogue: no table holds a key the catalogue lacks, both
 * languages of a kit table hold the same keys with the same placeholders, the tables written in
 * full are complete, and every key the code names exists. It also prints how many catalogue keys
 * each table lacks, which for every table is none.
 */
import { afterAll, describe, expect, it } from 'vitest';
import { KIT_LANGUAGES, KIT_TABLES, type KitNamespace } from '@norvanta/classroom-kit';
import { APP_TABLE, keysOf } from './appTable';
import keyCatalogue from './keyCatalogue.json';
import { holdsKey, keyUsesOf, type TableName } from './testing/keyUses';

const KIT_NAMESPACES: readonly KitNamespace[] = ['room', 'records', 'review'];

/** Tables every key of which must already be written. */
const COMPLETE: readonly TableName[] = ['app', 'room', 'records', 'review'];

const catalogue: Record<TableName, readonly string[]> = {
  app: keyCatalogue.app,
  room: keyCatalogue.room,
  records: keyCatalogue.records,
  review: keyCatalogue.review,
};

const written: Record<TableName, readonly string[]> = {
  app: keysOf(APP_TABLE),
  room: Object.keys(KIT_TABLES.room.vi),
  records: Object.keys(KIT_TABLES.records.vi),
  review: Object.keys(KIT_TABLES.review.vi),
};

const TABLES = Object.keys(catalogue) as TableName[];

const groupOf = (key: string) => (key.includes('.') ? key.slice(0, key.indexOf('.')) : '(top level)');
const appGroups = [...new Set(keyCatalogue.app.map(groupOf))].filter((group) => group !== '(top level)');

/** Every text of every table, with where it comes from. */
const texts = [
  ...keysOf(APP_TABLE).map((key) => ({ table: 'app', lng: 'vi', key })),
  ...KIT_NAMESPACES.flatMap((ns) =>
    KIT_LANGUAGES.flatMap((lng) => Object.keys(KIT_TABLES[ns][lng]).map((key) => ({ table: ns, lng, key }))),
  ),
].map((entry) => ({ ...entry, text: textAt(entry.table, entry.lng, entry.key) }));

function textAt(table: string, lng: string, key: string): unknown {
  if (table !== 'app') return KIT_TABLES[table as KitNamespace][lng as 'vi' | 'en'][key];
  return key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], APP_TABLE);
}

const placeholdersOf = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe('the message tables against the catalogue', () => {
  it.each(TABLES)('%s holds only catalogued keys, each once', (table) => {
    const known = new Set(catalogue[table]);
    expect(written[table].filter((key) => !known.has(key))).toEqual([]);
    expect(new Set(catalogue[table]).size).toBe(catalogue[table].length);
  });

  it.each(COMPLETE)('%s holds every catalogued key', (table) => {
    const held = new Set(written[table]);
    expect(catalogue[table].filter((key) => !held.has(key))).toEqual([]);
  });

  it.each(KIT_NAMESPACES)('%s holds the same keys in both languages', (ns) => {
    expect(Object.keys(KIT_TABLES[ns].en).sort()).toEqual(Object.keys(KIT_TABLES[ns].vi).sort());
  });

  it.each(KIT_NAMESPACES)('%s fills the same placeholders in both languages', (ns) => {
    const differing = Object.entries(KIT_TABLES[ns].vi)
      .filter(([key, vi]) => placeholdersOf(vi).join() !== placeholdersOf(KIT_TABLES[ns].en[key] ?? '').join())
      .map(([key]) => key);
    expect(differing).toEqual([]);
  });

  it('has no empty text and no list outside the weekday names', () => {
    const odd = texts.filter(({ key, text }) =>
      Array.isArray(text) ? key !== 'dow' : typeof text !== 'string' || text.trim() === '',
    );
    expect(odd).toEqual([]);
    expect(textAt('app', 'vi', 'dow')).toHaveLength(7);
  });

  it('writes plurals as whole pairs counting {{count}}, Vietnamese forms alike', () => {
    const faults: string[] = [];
    for (const { table, lng, key, text } of texts) {
      const plural = /^(.*)_(one|other)$/.exec(key);
      if (!plural || typeof text !== 'string') continue;
      const [, base, form] = plural;
      const pair = textAt(table, lng, `${base}_${form === 'one' ? 'other' : 'one'}`);
      if (typeof pair !== 'string') faults.push(`${table}/${lng} ${key}: no pair`);
      if (!placeholdersOf(text).includes('count')) faults.push(`${table}/${lng} ${key}: no {{count}}`);
      if (lng === 'vi' && pair !== text) faults.push(`${table}/${lng} ${key}: forms differ`);
    }
    expect(faults).toEqual([]);
  });
});

const appSources = import.meta.glob<string>(['../**/*.{ts,tsx}', '!../i18n/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
});
const kitSources = import.meta.glob<string>(
  ['../../../packages/*/src/**/*.{ts,tsx}', '!../../../packages/classroom-kit/src/i18n/**'],
  { query: '?raw', import: 'default', eager: true },
);

describe('keys the code names', () => {
  const uses = [
    ...Object.entries(appSources).flatMap(([file, source]) => keyUsesOf(file, source, true, appGroups)),
    ...Object.entries(kitSources).flatMap(([file, source]) => keyUsesOf(file, source, false, appGroups)),
  ];

  it('finds the keys of the screens', () => {
    expect(uses.some((use) => use.key === 's15.signedOut.locked')).toBe(true);
    expect(uses.some((use) => use.key === 's17.sameLabel')).toBe(true);
  });

  it('exist in their tables', () => {
    const held = Object.fromEntries(TABLES.map((table) => [table, new Set(written[table])])) as Record<
      TableName,
      Set<string>
    >;
    const missing = uses
      .filter((use) => !use.tables.some((table) => holdsKey(held[table], use.key)))
      .map((use) => `${use.file}: ${use.key}`);
    expect([...new Set(missing)]).toEqual([]);
  });
});

afterAll(() => {
  const lines = TABLES.map((table) => {
    const held = new Set(written[table]);
    const unwritten = catalogue[table].filter((key) => !held.has(key)).length;
    return `  ${table}: ${unwritten} of ${catalogue[table].length} keys unwritten`;
  });
  console.log(`Message tables against the catalogue:\n${lines.join('\n')}`);
});
