/// <reference types="vite/client" />
/**
 * The shared op-application vectors: the same files are read by the server's tests, so both apply
 * every op to a page with the same result. Objects are compared in the form a wire → memory → wire
 * round trip gives.
 */
import { fromJson, toJson, type JsonValue } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import { BoardObjectSchema, OpSchema, PageBackground, PageViewSchema } from '../wire';
import { applyToPage } from './applyToPage';
import { backgroundOf, backgroundProto } from './backgrounds';
import { newPage, type PageState } from './types';
import { fromProtoObject, toProtoObject } from './wireProps';
import { ordered } from './zOrder';

interface VectorPage {
  seq?: number;
  objects?: JsonValue[];
  background?: string | number;
  view?: JsonValue | null;
}

interface VectorCase {
  name: string;
  page?: VectorPage;
  steps: { uid: string; seq?: number; op: JsonValue }[];
  expect: VectorPage & { changes: string[] };
}

const files = import.meta.glob<{ cases: VectorCase[] }>('../../../../../conformance/board/apply/*.json', {
  eager: true,
  import: 'default',
});

function backgroundEnum(v: string | number | undefined): PageBackground {
  if (v === undefined) return PageBackground.UNSPECIFIED;
  return typeof v === 'number' ? v : (PageBackground[v.replace(/^PAGE_BACKGROUND_/, '') as keyof typeof PageBackground] ?? 0);
}

function pageOf(v: VectorPage | undefined): PageState {
  const page = newPage(v?.seq ?? 0);
  for (const json of v?.objects ?? []) {
    const o = fromProtoObject(fromJson(BoardObjectSchema, json));
    page.objects.set(o.id, o);
  }
  if (v?.background !== undefined) page.background = backgroundOf(backgroundEnum(v.background));
  if (v?.view) {
    const view = fromJson(PageViewSchema, v.view);
    page.view = { x: view.x, y: view.y, zoom: view.zoom };
  }
  return page;
}

/** Canonical JSON of an object as written in a vector (whatever spelling of numbers it used). */
function canonical(json: JsonValue): JsonValue {
  return toJson(BoardObjectSchema, fromJson(BoardObjectSchema, json));
}

/** Absent and unspecified compare as plain. */
function expectedBackground(bg: string | number | undefined): PageBackground {
  const value = backgroundEnum(bg);
  return value === PageBackground.UNSPECIFIED ? PageBackground.PLAIN : value;
}

const cases = Object.entries(files).flatMap(([file, v]) =>
  v.cases.map((c) => [`${file.split('/').pop()}: ${c.name}`, c] as const),
);

describe('op application vectors', () => {
  it('finds the vector files', () => {
    expect(cases.length).toBeGreaterThan(20);
  });

  it.each(cases)('%s', (_name, c) => {
    const page = pageOf(c.page);
    const changes = c.steps.map((s) => applyToPage(page, fromJson(OpSchema, s.op), s.uid, s.seq).kind);

    expect(changes).toEqual(c.expect.changes);
    expect(page.seq).toBe(c.expect.seq ?? 0);
    expect(ordered(page).map((o) => toJson(BoardObjectSchema, toProtoObject(o)))).toEqual(
      (c.expect.objects ?? []).map(canonical),
    );
    expect(backgroundProto(page.background)).toBe(expectedBackground(c.expect.background));
    expect(page.view ?? null).toEqual(c.expect.view ? toJson(PageViewSchema, fromJson(PageViewSchema, c.expect.view)) : null);
  });
});
