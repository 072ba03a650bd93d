import { create, fromBinary, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import { ObjectPropsSchema, ObjectType, TextRunSchema, TextRunsSchema } from '../wire';
import { plainRun } from './runFixtures';
import type { BProps } from './types';
import { fromProtoObject, fromProtoProps, textWire, toProtoObject, toProtoProps } from './wireProps';
import { decodePoints, encodePoints } from './wireUnits';

const run = plainRun;

describe('point lists', () => {
  it('rounds each coordinate before taking the delta', () => {
    expect(encodePoints([0.04, 0.05, 0.15, -0.05])).toEqual([0, 1, 2, -1]);
  });

  it.each([
    ['encoding', () => encodePoints([1, 2, 3]), [10, 20]],
    ['decoding', () => decodePoints([10, 20, 5]), [1, 2]],
  ])('%s ignores a trailing odd element', (_name, run, want) => {
    expect(run()).toEqual(want);
  });

  it('decodes by summing the deltas', () => {
    expect(decodePoints([100, 200, -5, 7, 0, -300])).toEqual([10, 20, 9.5, 20.7, 9.5, -9.3]);
  });
});

describe('fromProtoProps', () => {
  it('gives empty props for absent props', () => {
    expect(fromProtoProps(undefined)).toEqual({ points: [] });
  });

  it('keeps only meaningful fields, and a present locked false', () => {
    const wire = create(ObjectPropsSchema, {
      color: '',
      assetId: '',
      size: 4,
      text: '',
      fontSize: 30,
      rotation: 0,
      locked: false,
      trace: false,
      dashed: false,
      brush: 0,
      bold: false,
      italic: true,
      box: { x: 15, y: -5, w: 100, h: 30 },
      points: [10, 10],
    });
    expect(fromProtoProps(wire)).toEqual({
      points: [1, 1],
      size: 4,
      text: '',
      fontSize: 30,
      rotation: 0,
      locked: false,
      italic: true,
      box: { x: 1.5, y: -0.5, w: 10, h: 3 },
    });
  });

  it.each([
    ['no items', [], undefined],
    ['one plain item', [{ text: 'a', color: 'red', fontSize: 30 }], undefined],
    ['one formula item', [{ text: 'x', color: 'red', fontSize: 30, math: 'x' }], [run('x', { color: 'red', math: 'x' })]],
    [
      'two items, math only when set',
      [{ text: 'a', fontSize: 30, color: 'black' }, { text: 'b', color: 'black', fontSize: 40, bold: true }],
      [run('a'), run('b', { fontSize: 40, bold: true })],
    ],
  ])('keeps runs with %s as %j', (_name, items, want) => {
    const wire = create(ObjectPropsSchema, { text: 'ab', runs: create(TextRunsSchema, { items: items.map((i) => create(TextRunSchema, i)) }) });
    expect(fromProtoProps(wire).runs).toEqual(want);
  });
});

describe('toProtoProps', () => {
  it('rounds sizes, boxes and rotation, and sends locked and dashed false explicitly', () => {
    const wire = toProtoProps({
      points: [1.04, 2],
      size: 0.2,
      box: { x: 1.25, y: -1.25, w: 10, h: 3.33 },
      fontSize: 29.6,
      rotation: 4500.4,
      locked: false,
      dashed: false,
      trace: false,
    });
    expect(wire.size).toBe(1);
    expect(wire.box).toMatchObject({ x: 13, y: -12, w: 100, h: 33 });
    expect(wire.fontSize).toBe(30);
    expect(wire.rotation).toBe(4500);
    expect(wire.locked).toBe(false);
    expect(wire.dashed).toBe(false);
    expect(wire.trace).toBeUndefined();
    expect(wire.points).toEqual([10, 20]);
  });

  it('sends an empty run list as present runs without items, and no list as absent', () => {
    expect(toProtoProps({ points: [], runs: [] }).runs?.items).toEqual([]);
    expect(toProtoProps({ points: [] }).runs).toBeUndefined();
    const items = toProtoProps({ points: [], runs: [run('a', { fontSize: 21.5 }), run('b', { math: 'b' })] }).runs?.items;
    expect(items?.map((i) => [i.fontSize, i.math])).toEqual([
      [22, ''],
      [30, 'b'],
    ]);
  });

  it('survives a binary round trip for every kind of field', () => {
    const props: BProps = {
      color: 'purple',
      size: 8,
      box: { x: -3.5, y: 2, w: 100, h: 50.5 },
      text: 'ab😀',
      fontSize: 40,
      assetId: 'asset',
      points: [1.5, -2.5, 1600, 900],
      rotation: -17999,
      locked: true,
      trace: true,
      dashed: true,
      brush: 2,
      ink: new Uint8Array([0, 128, 255]),
      bold: true,
      italic: true,
      runs: [run('ab', { bold: true, italic: true, color: 'purple', fontSize: 40 }), run('😀', { math: '\\smile' })],
    };
    const back = fromProtoProps(fromBinary(ObjectPropsSchema, toBinary(ObjectPropsSchema, toProtoProps(props))));
    expect(back).toEqual(props);
  });
});

describe('textWire', () => {
  it('always carries bold and italic and the run list, empty for one style', () => {
    expect(textWire({ points: [], text: 'a' })).toEqual({ points: [], text: 'a', bold: false, italic: false, runs: [] });
    const multi = [run('a'), run('b', { bold: true })];
    expect(textWire({ points: [], text: 'ab', runs: multi }).runs).toEqual(multi);
  });

  it('drops stored runs that no longer spell the text', () => {
    expect(textWire({ points: [], text: 'abc', runs: [run('a'), run('b', { bold: true })] }).runs).toEqual([]);
  });

  it('leaves objects without text unchanged', () => {
    const p: BProps = { points: [1, 2], color: 'red' };
    expect(textWire(p)).toBe(p);
  });
});

describe('objects', () => {
  it('round-trips field by field and leaves the owner out', () => {
    const o = { id: 'o1', type: ObjectType.POLYGON, groupId: 'g', zKey: 'k', props: { points: [0, 0, 10, 0, 5, 5] } };
    const wire = toProtoObject(o);
    expect(wire.uid).toBe('');
    expect(fromProtoObject(wire)).toEqual(o);
  });
});
