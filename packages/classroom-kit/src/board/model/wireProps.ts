import { create } from '@bufbuild/protobuf';
import {
  BoardObjectSchema,
  BoxSchema,
  ObjectPropsSchema,
  TextRunSchema,
  TextRunsSchema,
  type BoardObject,
  type ObjectProps,
  type TextRun,
} from '../wire';
import { isMultiStyle, runsOf } from './runs';
import type { BObject, BProps, BRun } from './types';
import { decodePoints, encodePoints, fromWire, toWire } from './wireUnits';

function runFromProto(r: TextRun): BRun {
  const run: BRun = { text: r.text, color: r.color, fontSize: r.fontSize, bold: r.bold, italic: r.italic };
  if (r.math !== '') run.math = r.math;
  return run;
}

/** Wire props to memory: only meaningful fields kept, so equal boxes compare equal. */
export function fromProtoProps(p: ObjectProps | undefined): BProps {
  if (!p) return { points: [] };
  const out: BProps = { points: decodePoints(p.points) };
  if (p.color) out.color = p.color;
  if (p.size !== undefined) out.size = p.size;
  if (p.box) out.box = { x: fromWire(p.box.x), y: fromWire(p.box.y), w: fromWire(p.box.w), h: fromWire(p.box.h) };
  if (p.text !== undefined) out.text = p.text;
  if (p.fontSize !== undefined) out.fontSize = p.fontSize;
  if (p.assetId) out.assetId = p.assetId;
  if (p.rotation !== undefined) out.rotation = p.rotation;
  if (p.locked !== undefined) out.locked = p.locked;
  if (p.trace) out.trace = true;
  if (p.dashed) out.dashed = true;
  if (p.brush) out.brush = p.brush;
  if (p.ink.length > 0) out.ink = p.ink;
  if (p.bold) out.bold = true;
  if (p.italic) out.italic = true;
  const items = p.runs?.items ?? [];
  if (items.length >= 2 || items.some((r) => r.math !== '')) out.runs = items.map(runFromProto);
  return out;
}

function runToProto(r: BRun): TextRun {
  return create(TextRunSchema, {
    text: r.text,
    color: r.color,
    fontSize: Math.max(1, Math.round(r.fontSize)),
    bold: r.bold,
    italic: r.italic,
    math: r.math ?? '',
  });
}

/**
 * Memory props to wire. `locked` and `dashed` travel whenever defined, false included, because
 * the server merges present fields and turning them off must be explicit. An empty run list
 * travels as present `runs` without items, which returns the box to one style.
 */
export function toProtoProps(p: BProps): ObjectProps {
  const out = create(ObjectPropsSchema, { points: encodePoints(p.points) });
  if (p.color !== undefined) out.color = p.color;
  if (p.size !== undefined) out.size = Math.max(1, Math.round(p.size));
  if (p.box) {
    out.box = create(BoxSchema, { x: toWire(p.box.x), y: toWire(p.box.y), w: toWire(p.box.w), h: toWire(p.box.h) });
  }
  if (p.text !== undefined) out.text = p.text;
  if (p.fontSize !== undefined) out.fontSize = Math.round(p.fontSize);
  if (p.assetId !== undefined) out.assetId = p.assetId;
  if (p.rotation !== undefined) out.rotation = Math.round(p.rotation) + 0;
  if (p.locked !== undefined) out.locked = p.locked;
  if (p.trace) out.trace = true;
  if (p.dashed !== undefined) out.dashed = p.dashed;
  if (p.brush !== undefined) out.brush = p.brush;
  if (p.ink !== undefined) out.ink = p.ink;
  if (p.bold !== undefined) out.bold = p.bold;
  if (p.italic !== undefined) out.italic = p.italic;
  if (p.runs !== undefined) out.runs = create(TextRunsSchema, { items: p.runs.map(runToProto) });
  return out;
}

/**
 * The form a text box is sent in: bold and italic always present, and the run list when
 * multi-style or else empty (so a receiver drops runs it still holds). Other objects unchanged.
 */
export function textWire(p: BProps): BProps {
  if (p.text === undefined) return p;
  const runs = runsOf(p);
  return { ...p, bold: p.bold === true, italic: p.italic === true, runs: isMultiStyle(runs) ? runs : [] };
}

export function fromProtoObject(o: BoardObject): BObject {
  return { id: o.id, type: o.type, groupId: o.groupId, zKey: o.zKey, props: fromProtoProps(o.props) };
}

export function toProtoObject(o: BObject): BoardObject {
  return create(BoardObjectSchema, {
    id: o.id,
    type: o.type,
    groupId: o.groupId,
    zKey: o.zKey,
    props: toProtoProps(o.props),
  });
}
