/**
 * The room table against the texts fixed word for word: `quotedTexts.json` holds every room key
 * whose Vietnamese text is settled (key → text), and the table must hold exactly that text —
 * quotes, dashes, ellipses and placeholders included. While the table is still being written a
 * settled key that is not written yet is only counted; once the table holds every catalogued key,
 * every settled key must be there.
 */
import { afterAll, describe, expect, it } from 'vitest';
import keyCatalogue from '../../../../../app/src/i18n/keyCatalogue.json';
import quotedTexts from './quotedTexts.json';
import { ROOM_VI } from './vi';

const table: Readonly<Record<string, string>> = ROOM_VI;
const settled: Readonly<Record<string, string>> = quotedTexts;
const quoted = Object.entries(settled);
const catalogued = new Set(keyCatalogue.room);
const tableComplete = keyCatalogue.room.every((key) => key in table);

const written = quoted.filter(([key]) => key in table);
const unwritten = quoted.filter(([key]) => !(key in table)).map(([key]) => key);
const differing = written.filter(([key, text]) => table[key] !== text);

describe('the settled texts of the room table', () => {
  it('are room keys of the catalogue with a text each, plurals as whole pairs', () => {
    const faults = quoted.flatMap(([key, text]) => {
      const plural = /^(.*)_(one|other)$/.exec(key);
      const pair = plural && `${plural[1]}_${plural[2] === 'one' ? 'other' : 'one'}`;
      return [
        catalogued.has(key) ? [] : [`${key}: not a room key`],
        text.trim() === '' ? [`${key}: empty`] : [],
        pair && settled[pair] !== text ? [`${key}: Vietnamese forms differ`] : [],
      ].flat();
    });
    expect(faults).toEqual([]);
  });

  it('are held exactly by every written key', () => {
    const report = differing.map(([key, text]) => ({ key, table: table[key], settled: text }));
    expect(report).toEqual([]);
  });

  it.runIf(tableComplete)('are all written, now that the table holds every catalogued key', () => {
    expect(unwritten).toEqual([]);
  });
});

afterAll(() => {
  console.log(
    `Settled room texts: ${written.length - differing.length} matched, ${differing.length} differ, ` +
      `${unwritten.length} unwritten, of ${quoted.length}`,
  );
});
