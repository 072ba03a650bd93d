import { create, type MessageInitShape } from '@bufbuild/protobuf';
import { timestampFromMs } from '@bufbuild/protobuf/wkt';
import { FakeSocket, fakeSockets } from '../../../net/testing/fakeSocket';
import {
  ServerFrameSchema,
  decodeClientFrame,
  encodeServerFrame,
  type ClientFrame,
  type Op,
  type ServerFrame,
} from '../../wire';

type ServerKind = MessageInitShape<typeof ServerFrameSchema>['kind'];

/** A board socket the test plays the server for: frames both ways in the board's wire format. */
export class FakeSyncSocket extends FakeSocket<Uint8Array, ClientFrame> {
  protected override read(data: Uint8Array): ClientFrame {
    const decoded = decodeClientFrame(data);
    if (!decoded.ok) throw new Error(decoded.detail);
    return decoded.value;
  }

  // ---- the server's side ----

  frame(kind: ServerKind): void {
    const encoded = encodeServerFrame(create(ServerFrameSchema, { kind }) as ServerFrame);
    if (!encoded.ok) throw new Error(encoded.detail);
    // Delivered as the browser does with binaryType "arraybuffer".
    this.deliver(encoded.bytes.slice().buffer);
  }

  helloOk(init: Extract<ServerKind, { case: 'helloOk' }>['value'] = {}): void {
    this.frame({ case: 'helloOk', value: { protoVersion: 1, ...init } });
  }

  broadcast(seq: number, op: Op, uid = 'someone', late = false): void {
    this.frame({ case: 'opBroadcast', value: { seq: BigInt(seq), op, uid, late, serverTs: timestampFromMs(0) } });
  }

  ack(opId: string, seq: number): void {
    this.frame({ case: 'ack', value: { opId, seq: BigInt(seq) } });
  }

  reject(opId: string, reason: number, n = 1): void {
    this.frame({ case: 'reject', value: { opId, reason, n } });
  }

  heartbeat(headSeq: number, mathFamily = 0): void {
    this.frame({ case: 'heartbeat', value: { headSeq: BigInt(headSeq), mathFamily } });
  }

  /** Kinds of the frames the client sent, in order. */
  kinds(): string[] {
    return this.sent.map((f) => f.kind.case ?? '?');
  }

  /** Op ids of the op frames sent, in order. */
  opIds(): string[] {
    return this.sent.flatMap((f) => (f.kind.case === 'op' ? [f.kind.value.opId] : []));
  }

  ops(): Op[] {
    return this.sent.flatMap((f) => (f.kind.case === 'op' ? [f.kind.value] : []));
  }

  hello() {
    const f = this.sent.find((x) => x.kind.case === 'hello');
    return f?.kind.case === 'hello' ? f.kind.value : undefined;
  }
}

/** A board socket factory that keeps every socket it made. */
export function fakeSyncSockets() {
  return fakeSockets((url, protocols) => new FakeSyncSocket(url, protocols));
}
