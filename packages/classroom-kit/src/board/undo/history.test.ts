import { describe, expect, it } from 'vitest';
import { applyToPage } from '../model/applyToPage';
import { IDENTITY_TRANSFORM, type IntTransform } from '../model/integerTransform';
import { newPage, type BObject, type PageState } from '../model/types';
import { ObjectType } from '../wire';
import { currentId, newUndo, onlyPage, push, redo, undo, UNDO_MAX, xfInverse, type UndoEntry, type UndoState } from './history';

const P = 'p1';
const stroke = (id: string, x = 10): BObject => ({
  id,
  type: ObjectType.STROKE,
  groupId: '',
  zKey: `k${id}`,
  props: { color: 'black', size: 2, points: [x, 10, x + 5, 20] },
});

function pageWith(...objs: BObject[]): PageState {
  const page = newPage(0);
  for (const o of objs) page.objects.set(o.id, o);
  return page;
}

function counter() {
  let n = 0;
  return () => `n${++n}`;
}

/** Runs one undo or redo and applies its ops to the page, as the engine does. */
function step(h: UndoState, page: PageState, dir: 'undo' | 'redo', fresh: () => string) {
  const r = (dir === 'undo' ? undo : redo)(h, () => page, fresh);
  for (const s of r.steps) applyToPage(page, s.op, 'me');
  return r;
}

const kinds = (r: { steps: { op: { kind: { case?: string } } }[] }) => r.steps.map((s) => s.op.kind.case);

describe('undo history', () => {
  it('undoes a stroke already erased by nothing, and still moves the entry to redo', () => {
    const page = pageWith();
    const h = push(newUndo(), { kind: 'add', pageId: P, obj: stroke('a') });
    const r = step(h, page, 'undo', counter());
    expect(r.steps).toEqual([]);
    expect(r.state.undo).toHaveLength(0);
    expect(r.state.redo).toHaveLength(1);
  });

  it('follows a deleted object through new ids: undo, redo, undo', () => {
    const fresh = counter();
    const page = pageWith();
    let h = push(newUndo(), { kind: 'del', pageId: P, obj: stroke('a') });
    let r = step(h, page, 'undo', fresh);
    expect([...page.objects.keys()]).toEqual(['n1']);
    h = r.state;
    r = step(h, page, 'redo', fresh);
    expect(r.steps.map((s) => s.op.kind.value)).toMatchObject([{ id: 'n1' }]);
    expect(page.objects.size).toBe(0);
    r = step(r.state, page, 'undo', fresh);
    expect([...page.objects.keys()]).toEqual(['n2']);
    expect(currentId(r.state.renamed, 'a')).toBe('n2');
  });

  it('restores an erased stroke cut in two batches without leaving a hidden piece', () => {
    // The drag removed root A and added P1, P2; a later batch of the same drag cut P1 into P3, P4.
    const page = pageWith(stroke('p2'), stroke('p3'), stroke('p4'));
    const entry: UndoEntry = {
      kind: 'batch',
      pageId: P,
      items: [
        { kind: 'del', pageId: P, obj: stroke('A') },
        { kind: 'add', pageId: P, obj: stroke('p1') },
        { kind: 'add', pageId: P, obj: stroke('p2') },
        { kind: 'del', pageId: P, obj: stroke('p1') },
        { kind: 'add', pageId: P, obj: stroke('p3') },
        { kind: 'add', pageId: P, obj: stroke('p4') },
      ],
    };
    const r = step(push(newUndo(), entry), page, 'undo', counter());
    // P1 would come back and go again within the same list: neither op is sent.
    expect(kinds(r)).toEqual(['delete', 'delete', 'delete', 'addObject']);
    expect([...page.objects.values()].map((o) => o.props.points)).toEqual([stroke('A').props.points]);
  });

  it('re-adds the objects of a clear on behalf of their owners', () => {
    const page = pageWith();
    const entry: UndoEntry = {
      kind: 'clear',
      pageId: P,
      objs: [stroke('s1'), stroke('t1')],
      owners: new Map([
        ['s1', 'student-1'],
        ['t1', 'teacher'],
      ]),
    };
    const r = step(push(newUndo(), entry), page, 'undo', counter());
    expect(r.steps.map((s) => [s.from, s.owner])).toEqual([
      ['s1', 'student-1'],
      ['t1', 'teacher'],
    ]);
    expect(page.objects.size).toBe(2);
    const again = step(r.state, page, 'redo', counter());
    expect(kinds(again)).toEqual(['clearPage']);
  });

  it('undoes props, reorder and transform only on objects still there', () => {
    const t: IntTransform = { ...IDENTITY_TRANSFORM, e: 100, f: -50 };
    const page = pageWith(stroke('a'));
    let h = newUndo();
    h = push(h, { kind: 'props', pageId: P, id: 'a', before: { points: [1, 1, 2, 2] }, after: stroke('a').props });
    h = push(h, { kind: 'z', pageId: P, id: 'a', before: 'k0', after: 'kz' });
    h = push(h, { kind: 'xform', pageId: P, ids: ['a', 'gone'], t });
    const r1 = step(h, page, 'undo', counter());
    expect(r1.steps[0]!.op.kind.value).toMatchObject({ ids: ['a'], e: -100, f: 50 });
    const r2 = step(r1.state, page, 'undo', counter());
    expect(page.objects.get('a')!.zKey).toBe('k0');
    step(r2.state, page, 'undo', counter());
    expect(page.objects.get('a')!.props.points).toEqual([1, 1, 2, 2]);
  });

  it('chunks a transform of many objects by 300', () => {
    const objs = Array.from({ length: 650 }, (_, i) => stroke(`o${i}`));
    const page = pageWith(...objs);
    const h = push(newUndo(), { kind: 'xform', pageId: P, ids: objs.map((o) => o.id), t: { ...IDENTITY_TRANSFORM, e: 10 } });
    const r = undo(h, () => page, counter());
    expect(r.steps.map((s) => (s.op.kind.value as { ids: string[] }).ids.length)).toEqual([300, 300, 50]);
  });

  it('drops the oldest entry past the limit and keeps one page on demand', () => {
    let h = newUndo();
    for (let i = 0; i <= UNDO_MAX; i++) h = push(h, { kind: 'add', pageId: i % 2 ? 'odd' : 'even', obj: stroke(`s${i}`) });
    expect(h.undo).toHaveLength(UNDO_MAX);
    expect((h.undo[0] as { obj: BObject }).obj.id).toBe('s1');
    expect(onlyPage(h, 'odd').undo.every((e) => e.pageId === 'odd')).toBe(true);
  });

  it('follows a rename cycle without hanging', () => {
    const renamed = new Map([
      ['a', 'b'],
      ['b', 'a'],
    ]);
    expect(['a', 'b']).toContain(currentId(renamed, 'a'));
  });
});

describe('xfInverse', () => {
  const cases: [string, IntTransform, IntTransform | null][] = [
    ['translation', { ...IDENTITY_TRANSFORM, e: 120, f: -35 }, { ...IDENTITY_TRANSFORM, e: -120, f: 35 }],
    [
      'scale by 2 about a shift',
      { a: 2_000_000, b: 0, c: 0, d: 2_000_000, e: 100, f: 0, rotation: 0, scale: 2_000_000 },
      { a: 500_000, b: 0, c: 0, d: 500_000, e: -50, f: 0, rotation: 0, scale: 500_000 },
    ],
    [
      'quarter turn',
      { a: 0, b: 1_000_000, c: -1_000_000, d: 0, e: 0, f: 0, rotation: 9000, scale: 1_000_000 },
      { a: 0, b: -1_000_000, c: 1_000_000, d: 0, e: 0, f: 0, rotation: -9000, scale: 1_000_000 },
    ],
    ['half turn keeps 18000', { a: -1_000_000, b: 0, c: 0, d: -1_000_000, e: 0, f: 0, rotation: 18000, scale: 1_000_000 }, {
      a: -1_000_000, b: 0, c: 0, d: -1_000_000, e: 0, f: 0, rotation: 18000, scale: 1_000_000,
    }],
    ['singular', { a: 1_000_000, b: 1_000_000, c: 1_000_000, d: 1_000_000, e: 0, f: 0, rotation: 0, scale: 1_000_000 }, null],
    ['inverse shift out of limits', { a: 100_000, b: 0, c: 0, d: 100_000, e: 900_000, f: 0, rotation: 0, scale: 100_000 }, null],
  ];
  it.each(cases)('%s', (_name, t, want) => {
    expect(xfInverse(t)).toEqual(want);
  });
});
