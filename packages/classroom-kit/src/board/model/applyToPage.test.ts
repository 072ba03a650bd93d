import { create, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import { ClearScope, ObjectType, OpSchema } from '../wire';
import { applyToPage } from './applyToPage';
import { XF_MAX_IDS } from './constants';
import { IDENTITY_TRANSFORM } from './integerTransform';
import { ops } from './opBuilders';
import { newPage, type BObject, type PageState } from './types';

const stroke = (id: string, x = 1): BObject => ({ id, type: ObjectType.STROKE, groupId: '', zKey: id, props: { points: [x, 1] } });

function pageWith(...objects: BObject[]): PageState {
  const page = newPage(5);
  for (const o of objects) page.objects.set(o.id, o);
  return page;
}

describe('applyToPage change reports', () => {
  it('a clear of everything hands back the removed objects for undo', () => {
    const a = stroke('a');
    const b = stroke('b');
    const page = pageWith(a, b);
    expect(applyToPage(page, ops.clearPage('p'), 't')).toEqual({ kind: 'clear', ids: ['a', 'b'], removed: [a, b], partial: false });
  });

  it('a scoped clear reports only what it really removed, as partial', () => {
    const a = stroke('a');
    const page = pageWith(a, stroke('b'));
    const change = applyToPage(page, ops.clearScoped('p', ClearScope.STUDENTS, [], ['a', 'gone']), 't');
    expect(change).toEqual({ kind: 'clear', ids: ['a'], removed: [a], partial: true });
    expect([...page.objects.keys()]).toEqual(['b']);
  });

  it('a restore reports its clear seq and leaves the page alone', () => {
    const page = pageWith(stroke('a'));
    expect(applyToPage(page, ops.restore('p', 41), 't', 42)).toEqual({ kind: 'restore', clearSeq: 41 });
    expect(page.objects.size).toBe(1);
    expect(page.seq).toBe(42);
  });

  it('a transform reports the ids it changed, at most 300, each once', () => {
    const ids = Array.from({ length: XF_MAX_IDS + 1 }, (_, i) => `o${i}`);
    const page = pageWith(...ids.map((id) => stroke(id)));
    const t = { ...IDENTITY_TRANSFORM, e: 10 };
    const change = applyToPage(page, ops.transformObjects('p', ['o0', 'o0', 'gone', ...ids.slice(1)], t), 't');
    expect(change.kind === 'transform' && change.ids).toEqual(ids.slice(0, XF_MAX_IDS));
    expect(page.objects.get('o0')?.props.points).toEqual([2, 1]);
    expect(page.objects.get(`o${XF_MAX_IDS}`)?.props.points).toEqual([1, 1]);
  });

  it('a transform leaves an object whose numbers would leave the wire where it is, as the server does', () => {
    // 40 000 000 board units ×50 is past any sint32; the small stroke still moves.
    const far = stroke('far', 40_000_000);
    const page = pageWith(far, stroke('near'));
    const t = { ...IDENTITY_TRANSFORM, a: 50_000_000, d: 50_000_000, scale: 50_000_000 };
    const change = applyToPage(page, ops.transformObjects('p', ['far', 'near'], t), 't');
    expect(change).toEqual({ kind: 'transform', ids: ['near'] });
    expect(page.objects.get('far')).toBe(far);
    // Its later edits still travel: the op encodes.
    expect(() => toBinary(OpSchema, ops.setProps('p', 'far', { ...far.props, color: 'red' }))).not.toThrow();
  });

  it('takes the seq as a bigint too and never moves it back', () => {
    const page = newPage(10);
    applyToPage(page, create(OpSchema, {}), 't', 12n);
    applyToPage(page, create(OpSchema, {}), 't', 11);
    expect(page.seq).toBe(12);
  });

  it('does not alias the stored object: an earlier snapshot keeps its props', () => {
    const a = stroke('a');
    const page = pageWith(a);
    applyToPage(page, ops.setProps('p', 'a', { points: [5, 5], color: 'red' }), 't');
    applyToPage(page, ops.reorder('p', 'a', 'zz'), 't');
    expect(a).toEqual(stroke('a'));
    expect(page.objects.get('a')).toMatchObject({ zKey: 'zz', props: { color: 'red', points: [5, 5] } });
  });
});
