import { fromBinary, toBinary, type DescMessage, type MessageShape } from '@bufbuild/protobuf';
import { GetOpsResponseSchema, PageSnapshotSchema } from '../../gen/norvanta/collab/v1/collab_pb';
import { OpSchema } from '../../gen/norvanta/collab/v1/op_pb';
import { ClientFrameSchema, ServerFrameSchema } from '../../gen/norvanta/collab/v1/sync_pb';

/**
 * Outcome of decoding bytes from the board socket or the board's HTTP reads. Bytes that are not a
 * message of the expected type are a value, never an exception: the receiver drops them and
 * carries on. Fields and kinds this schema does not know are kept (an op of an unknown kind
 * decodes with an empty `kind`, and re-encodes to the same bytes).
 */
export type WireDecoded<T> =
  | { readonly ok: true; readonly value: T }
  | { readonly ok: false; readonly reason: 'unparsable'; readonly detail: string };

/** Outcome of encoding: a message holding a value its field cannot carry (1.5 in an integer, a
 * uint64 beyond range) is refused as a value rather than thrown from the send path. */
export type WireEncoded =
  | { readonly ok: true; readonly bytes: Uint8Array }
  | { readonly ok: false; readonly reason: 'unencodable'; readonly detail: string };

const detailOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function decodeWire<Desc extends DescMessage>(schema: Desc, bytes: Uint8Array): WireDecoded<MessageShape<Desc>> {
  try {
    return { ok: true, value: fromBinary(schema, bytes) };
  } catch (e) {
    return { ok: false, reason: 'unparsable', detail: detailOf(e) };
  }
}

export function encodeWire<Desc extends DescMessage>(schema: Desc, message: MessageShape<Desc>): WireEncoded {
  try {
    return { ok: true, bytes: toBinary(schema, message) };
  } catch (e) {
    return { ok: false, reason: 'unencodable', detail: detailOf(e) };
  }
}

type Shape<Desc extends DescMessage> = MessageShape<Desc>;

export const encodeClientFrame = (frame: Shape<typeof ClientFrameSchema>) => encodeWire(ClientFrameSchema, frame);
export const decodeClientFrame = (bytes: Uint8Array) => decodeWire(ClientFrameSchema, bytes);
export const encodeServerFrame = (frame: Shape<typeof ServerFrameSchema>) => encodeWire(ServerFrameSchema, frame);
export const decodeServerFrame = (bytes: Uint8Array) => decodeWire(ServerFrameSchema, bytes);
export const encodeOp = (op: Shape<typeof OpSchema>) => encodeWire(OpSchema, op);
export const decodeOp = (bytes: Uint8Array) => decodeWire(OpSchema, bytes);
/** Body of the ops read. */
export const decodeOpsBody = (bytes: Uint8Array) => decodeWire(GetOpsResponseSchema, bytes);
/** Body of the page snapshot read. */
export const decodePageSnapshot = (bytes: Uint8Array) => decodeWire(PageSnapshotSchema, bytes);
