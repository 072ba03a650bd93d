import { toBinary } from '@bufbuild/protobuf';
import { ObjectPropsSchema } from '../wire';
import { TEXT_OP_BYTES } from './constants';
import { isMathRun } from './runs';
import type { BProps } from './types';
import { textWire, toProtoProps } from './wireProps';

/** Encoded size in bytes of a text box's props as they are sent. */
export function textWireBytes(p: BProps): number {
  return toBinary(ObjectPropsSchema, toProtoProps(textWire(p))).length;
}

/** Whether the box's props, as sent, are over the ceiling that leaves room for the op envelope. */
export function propsTooLarge(p: BProps): boolean {
  return textWireBytes(p) > TEXT_OP_BYTES;
}

/**
 * A multi-style box too large to send falls back to one style (its text kept). A box with a
 * formula is never reduced: the caller refuses it with `propsTooLarge`.
 */
export function fitText(p: BProps): BProps {
  if (!p.runs || p.runs.some(isMathRun) || !propsTooLarge(p)) return p;
  const out: BProps = { ...p };
  delete out.runs;
  return out;
}
