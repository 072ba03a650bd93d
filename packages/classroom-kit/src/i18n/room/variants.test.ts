/**
 * Level and context variants of the room table against their plain keys. A screen that asks for
 * `bRevokedBy_g12` instead of `bRevokedBy` passes the same values, so a variant must fill exactly the
 * placeholders of its plain key: one that drops `{{name}}` loses who acted, one that adds a
 * placeholder shows it raw. (Both languages fill the same placeholders per key; the catalogue test
 * holds that, so the Vietnamese table stands for both here.)
 */
import { describe, expect, it } from 'vitest';
import { ROOM_VI } from './vi';

const table: Readonly<Record<string, string>> = ROOM_VI;
const VARIANT = /^(.+)_(g12|g612|kid|male|female)$/;

const placeholdersOf = (text: string) =>
  [...new Set([...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]))].sort().join(', ');

const variants = Object.keys(table).flatMap((key) => {
  const match = VARIANT.exec(key);
  const base = match?.[1];
  return base !== undefined && base in table ? [{ key, base }] : [];
});

describe('variants of the room table', () => {
  it('exist for keys the table writes plainly', () => {
    expect(variants.some(({ key }) => key === 'bRevokedBy_g12')).toBe(true);
  });

  it('fill the placeholders of their plain key, no more and no fewer', () => {
    const differing = variants.flatMap(({ key, base }) => {
      const own = placeholdersOf(table[key] ?? '');
      const plain = placeholdersOf(table[base] ?? '');
      return own === plain ? [] : [`${key} {${own}} ≠ ${base} {${plain}}`];
    });
    expect(differing).toEqual([]);
  });
});
