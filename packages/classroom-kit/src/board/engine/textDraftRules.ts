/**
 * Text drafts as they travel: the props of the frame a typist sends for the box being typed, the
 * signature that keeps identical frames from going out twice, and the draft a receiver keeps from
 * a frame. A draft is never stored; the op that commits the box carries everything.
 */
import { toBinary } from '@bufbuild/protobuf';
import { sliceRuns } from '../model/runEdits';
import { runsOf, textStyleOf, withRuns } from '../model/runs';
import type { BProps, BRun } from '../model/types';
import { fromProtoProps, toProtoProps } from '../model/wireProps';
import { ObjectPropsSchema, type ObjectProps, type TextDraft } from '../wire';
import { DRAFT_PROPS_BYTES, DRAFT_TEXT_MAX } from './constants';

/** The box as it would be committed now: its style, runs, anchor and (editing) rotation. */
export interface DraftBox {
  readonly props: BProps;
  /** An existing box is being edited (its rotation travels; a new box has none). */
  readonly edit: boolean;
}

/**
 * The props of a draft frame: the runs cut to their first `DRAFT_TEXT_MAX` characters without
 * splitting a character, their text, the box colour and rounded size, the anchor, the rotation of
 * an edited box, bold and italic only when true, and the runs only while the cut box is still
 * multi-style and the whole fits in `DRAFT_PROPS_BYTES` (receivers then use the first run's style).
 */
export function draftProps(box: DraftBox): ObjectProps {
  const p = box.props;
  const cut = withRuns({ points: [] }, sliceRuns(runsOf(p), 0, DRAFT_TEXT_MAX), textStyleOf(p));
  const mem: BProps = {
    points: p.points.slice(0, 2),
    text: cut.text ?? '',
    color: cut.color as string,
    fontSize: Math.round(cut.fontSize as number),
  };
  if (box.edit && p.rotation !== undefined) mem.rotation = p.rotation;
  if (cut.bold) mem.bold = true;
  if (cut.italic) mem.italic = true;
  if (cut.runs) mem.runs = cut.runs;
  const wire = toProtoProps(mem);
  if (wire.runs && toBinary(ObjectPropsSchema, wire).length > DRAFT_PROPS_BYTES) delete wire.runs;
  return wire;
}

/** Equal signatures mean an equal frame: same box id, page, new-or-edit and props. */
export function draftSignature(id: string, pageId: string, edit: boolean, props: ObjectProps): string {
  return `${id}\u0000${pageId}\u0000${edit ? 1 : 0}\u0000${toBinary(ObjectPropsSchema, props).join(',')}`;
}

/** Someone else's text being typed, as this device draws it. */
export interface TextDraftView {
  /** The text object's id (the one it will be committed under, or the edited box's). */
  readonly id: string;
  readonly uid: string;
  readonly name: string;
  readonly pageId: string;
  /** Anchor, board units. */
  readonly x: number;
  readonly y: number;
  readonly text: string;
  readonly color: string;
  readonly fontSize: number;
  readonly bold: boolean;
  readonly italic: boolean;
  /** Present only when the draft is multi-style. */
  readonly runs?: readonly BRun[];
  /** Centidegrees. */
  readonly rotation: number;
  readonly edit: boolean;
  readonly rev: number;
  /** Arrival of the last frame (engine clock). */
  readonly at: number;
  readonly ended: boolean;
  /** When the end frame arrived, else null. */
  readonly endedAt: number | null;
}

/** The draft a frame describes; defaults as for stored text (black, size 30, anchor 0, 0). */
export function draftOfFrame(f: TextDraft, name: string, at: number): TextDraftView {
  const p = fromProtoProps(f.props);
  const style = textStyleOf(p);
  return {
    id: f.id,
    uid: f.uid,
    name,
    pageId: f.pageId,
    x: p.points[0] ?? 0,
    y: p.points[1] ?? 0,
    text: p.text ?? '',
    color: style.color,
    fontSize: style.fontSize,
    bold: style.bold,
    italic: style.italic,
    ...(p.runs ? { runs: p.runs } : {}),
    rotation: p.rotation ?? 0,
    edit: f.edit,
    rev: f.rev,
    at,
    ended: false,
    endedAt: null,
  };
}

/** A draft as a text object the renderer can draw. */
export function draftAsProps(d: TextDraftView): BProps {
  const props: BProps = { points: [d.x, d.y], text: d.text, color: d.color, fontSize: d.fontSize };
  if (d.bold) props.bold = true;
  if (d.italic) props.italic = true;
  if (d.rotation !== 0) props.rotation = d.rotation;
  if (d.runs) props.runs = [...d.runs];
  return props;
}
