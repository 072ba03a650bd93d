/**
 * The shared vectors of the integer transform and the wire rounding, read by the server's tests
 * too, so the arithmetic cannot drift between the two.
 */
import { describe, expect, it } from 'vitest';
import transformVectors from '../../../../../conformance/board/transform.json';
import roundingVectors from '../../../../../conformance/board/wire_rounding.json';
import { ObjectType } from '../wire';
import {
  isValidTransform,
  transformObject,
  transformFontSize,
  transformRotation,
  transformWireBox,
  transformWirePoints,
  type IntTransform,
} from './integerTransform';
import type { BObject, Rect } from './types';
import { encodePoints, fromWire, normRotation, rectFromWire, toWire } from './wireUnits';

interface TransformCase {
  name: string;
  t: IntTransform;
  valid: boolean;
  points?: number[];
  pointsOut?: number[];
  box?: Rect;
  boxOut?: Rect;
  rotation?: number;
  rotationOut?: number;
  fontSize?: number;
  fontSizeOut?: number;
  /** Whether an object holding these values can still be sent after the transform. */
  fitsWire?: boolean;
}

const cases = (transformVectors as { cases: TransformCase[] }).cases.map((c) => [c.name, c] as const);

describe('integer transform vectors', () => {
  it.each(cases)('%s', (_name, c) => {
    expect(isValidTransform(c.t)).toBe(c.valid);
    // An invalid transform is never applied: every output equals its input.
    const apply = <T>(v: T, f: (v: T) => T): T => (c.valid ? f(v) : v);
    if (c.points) expect(apply(c.points, (p) => transformWirePoints(p, c.t))).toEqual(c.pointsOut);
    if (c.box) expect(apply(c.box, (b) => transformWireBox(b, c.t))).toEqual(c.boxOut);
    if (c.rotation !== undefined) expect(apply(c.rotation, (r) => transformRotation(r, c.t))).toBe(c.rotationOut);
    if (c.fontSize !== undefined) expect(apply(c.fontSize, (s) => transformFontSize(s, c.t))).toBe(c.fontSizeOut);
  });

  // The server leaves an object whose results would not fit the wire unchanged; so does the model.
  const guarded = cases.filter(([, c]) => c.fitsWire !== undefined);
  it.each(guarded)('%s: the object', (_name, c) => {
    const o: BObject = {
      id: 'o',
      type: c.fontSize !== undefined ? ObjectType.TEXT : ObjectType.RECT,
      groupId: '',
      zKey: 'k',
      props: {
        points: (c.points ?? []).map(fromWire),
        ...(c.box ? { box: rectFromWire(c.box) } : {}),
        ...(c.fontSize !== undefined ? { text: 'a', fontSize: c.fontSize } : {}),
      },
    };
    const moved = transformObject(o, c.t);
    expect(moved !== null).toBe(c.fitsWire);
    if (moved !== null && c.pointsOut) expect(moved.props.points.map(toWire)).toEqual(c.pointsOut);
  });
});

describe('wire rounding vectors', () => {
  it.each(roundingVectors.toWire.map((v) => [v.board, v.wire] as const))('%d board units → %d', (board, wire) => {
    expect(toWire(board)).toBe(wire);
  });

  it.each(roundingVectors.points.map((v) => [v.board, v.wire] as const))('points %j → %j', (board, wire) => {
    expect(encodePoints(board)).toEqual(wire);
  });

  it.each(roundingVectors.rotation.map((v) => [v.in, v.out] as const))('rotation %d → %d', (input, out) => {
    expect(normRotation(input)).toBe(out);
  });
});
