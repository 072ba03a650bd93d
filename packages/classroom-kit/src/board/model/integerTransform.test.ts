import { describe, expect, it } from 'vitest';
import { ObjectType } from '../wire';
import { IDENTITY_TRANSFORM, isValidTransform, roundDiv, transformObject, transformWirePoints } from './integerTransform';
import type { BObject } from './types';

const text = (props: Partial<BObject['props']>): BObject => ({
  id: 't',
  type: ObjectType.TEXT,
  groupId: '',
  zKey: 'k',
  props: { points: [10, 10], text: 'a', ...props },
});

describe('roundDiv', () => {
  it.each([
    [15, 10, 2],
    [-15, 10, -1],
    [14, 10, 1],
    [-16, 10, -2],
    [3, 2, 2],
    [-3, 2, -1],
    [0, 2, 0],
  ])('r(%d, %d) = %d', (n, k, r) => {
    expect(roundDiv(n, k)).toBe(r);
  });

  it('stays exact past 2^53, where floating point would round the product up', () => {
    const x = 2 ** 31 - 1;
    const out = transformWirePoints([x, 0], { ...IDENTITY_TRANSFORM, a: 49_918_119, scale: 49_918_119 });
    expect(out[0]).toBe(107_198_344_241);
  });
});

describe('transformObject', () => {
  it('scales a text box without a size from the default 30', () => {
    expect(transformObject(text({}), { ...IDENTITY_TRANSFORM, a: 2_000_000, d: 2_000_000, scale: 2_000_000 })!.props.fontSize).toBe(60);
  });

  it('adds a rotation only where the kind carries one, and leaves it absent when nothing turns', () => {
    const stroke: BObject = { ...text({}), type: ObjectType.STROKE, props: { points: [0, 0] } };
    const turn = { ...IDENTITY_TRANSFORM, rotation: 9000 };
    expect(transformObject(text({}), turn)!.props.rotation).toBe(9000);
    expect(transformObject(stroke, turn)!.props.rotation).toBeUndefined();
    expect(transformObject({ ...text({}), type: ObjectType.RECT, props: { points: [], box: { x: 0, y: 0, w: 1, h: 1 } } }, IDENTITY_TRANSFORM)!.props.rotation).toBeUndefined();
  });

  it('rounds board coordinates to the wire before transforming', () => {
    const moved = transformObject(text({ points: [0.04, 0.05] }), IDENTITY_TRANSFORM);
    expect(moved!.props.points).toEqual([0, 0.1]);
  });

  it('refuses transforms with fractional numbers', () => {
    expect(isValidTransform({ ...IDENTITY_TRANSFORM, e: 0.5 })).toBe(false);
    expect(isValidTransform(IDENTITY_TRANSFORM)).toBe(true);
  });
});
