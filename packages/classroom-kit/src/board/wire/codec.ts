import { fromBinary, toBinary, type DescMessage, type MessageShape } from '@bufbuild/protobuf';
import { GetOpsResponseSchema, PageSnapshotSchema } from '../../gen/norvanta/collab/v1/collab_pb';
import { OpSchema } from '../../gen/norvanta/collab/v1/op_pb';
import { ClientFrameSchema, ServerFrameSchema } from '../../gen/norvanta/collab/v1/sync_pb';
import { staticCodecs, type StaticCodec } from '../../gen/norvanta/collab/v1/wire_codec';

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

/**
 * The codec of a message type: the static one generated from the board wire schema (the same
 * bytes and messages as protobuf-es, faster), or protobuf-es itself for a type
 * outside the schema.
 */
function codecOf<Desc extends DescMessage>(schema: Desc): StaticCodec<MessageShape<Desc>> {
  return (
    (staticCodecs.get(schema.typeName) as StaticCodec<MessageShape<Desc>> | undefined) ?? {
      encode: (message) => toBinary(schema, message),
      decode: (bytes) => fromBinary(schema, bytes),
    }
  );
}

function decodeWith<T>(codec: StaticCodec<T>, bytes: Uint8Array): WireDecoded<T> {
  try {
    return { ok: true, value: codec.decode(bytes) };
  } catch (e) {
    return { ok: false, reason: 'unparsable', detail: detailOf(e) };
  }
}

function encodeWith<T>(codec: StaticCodec<T>, message: T): WireEncoded {
  try {
    return { ok: true, bytes: codec.encode(message) };
  } catch (e) {
    return { ok: false, reason: 'unencodable', detail: detailOf(e) };
  }
}

export function decodeWire<Desc extends DescMessage>(schema: Desc, bytes: Uint8Array): WireDecoded<MessageShape<Desc>> {
  return decodeWith(codecOf(schema), bytes);
}

export function encodeWire<Desc extends DescMessage>(schema: Desc, message: MessageShape<Desc>): WireEncoded {
  return encodeWith(codecOf(schema), message);
}

type Shape<Desc extends DescMessage> = MessageShape<Desc>;

const clientFrame = codecOf(ClientFrameSchema);
const serverFrame = codecOf(ServerFrameSchema);
const op = codecOf(OpSchema);
const opsBody = codecOf(GetOpsResponseSchema);
const pageSnapshot = codecOf(PageSnapshotSchema);

export const encodeClientFrame = (frame: Shape<typeof ClientFrameSchema>) => encodeWith(clientFrame, frame);
export const decodeClientFrame = (bytes: Uint8Array) => decodeWith(clientFrame, bytes);
export const encodeServerFrame = (frame: Shape<typeof ServerFrameSchema>) => encodeWith(serverFrame, frame);
export const decodeServerFrame = (bytes: Uint8Array) => decodeWith(serverFrame, bytes);
export const encodeOp = (message: Shape<typeof OpSchema>) => encodeWith(op, message);
export const decodeOp = (bytes: Uint8Array) => decodeWith(op, bytes);
/** Body of the ops read. */
export const decodeOpsBody = (bytes: Uint8Array) => decodeWith(opsBody, bytes);
/** Body of the page snapshot read. */
export const decodePageSnapshot = (bytes: Uint8Array) => decodeWith(pageSnapshot, bytes);
