/**
 * The room table's files against the table they make up: each file's Vietnamese and English parts
 * are both spread into the table, and no key is written in two files (the later spread would
 * silently replace the earlier text).
 */
import { describe, expect, it } from 'vitest';
import { ROOM_EN } from './en';
import { ROOM_VI } from './vi';

type Table = Readonly<Record<string, string>>;
type TableModule = Readonly<Record<string, Table>>;

const viTable: Table = ROOM_VI;
const enTable: Table = ROOM_EN;

const modules = import.meta.glob<TableModule>(['./*.ts', '!./*.test.ts', '!./vi.ts', '!./en.ts'], {
  eager: true,
});

const parts = Object.entries(modules).flatMap(([file, exports]) =>
  Object.entries(exports)
    .filter(([name]) => /^ROOM_\w+_VI$/.test(name))
    .map(([name, vi]) => ({ file, name, vi, en: exports[name.replace(/_VI$/, '_EN')] })),
);

describe('the room table files', () => {
  it('are found', () => {
    expect(parts.length).toBeGreaterThan(1);
  });

  it('each give both languages, every text of which reaches the table', () => {
    const missing = parts.flatMap(({ file, name, vi, en }) => [
      ...(en === undefined ? [`${file}: ${name} has no English part`] : []),
      ...Object.keys(vi)
        .filter((key) => viTable[key] !== vi[key] || enTable[key] !== en?.[key])
        .map((key) => `${file}: ${key} is not the table's text`),
    ]);
    expect(missing).toEqual([]);
  });

  it('write each key once', () => {
    const files = new Map<string, string[]>();
    for (const { file, vi } of parts) {
      for (const key of Object.keys(vi)) files.set(key, [...(files.get(key) ?? []), file]);
    }
    const twice = [...files].filter(([, where]) => where.length > 1);
    expect(twice.map(([key, where]) => `${key}: ${where.join(', ')}`)).toEqual([]);
  });
});
