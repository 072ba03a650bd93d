import { create, type MessageInitShape } from '@bufbuild/protobuf';
import { timestampFromMs } from '@bufbuild/protobuf/wkt';
import {
  ServerFrameSchema,
  decodeClientFrame,
  encodeServerFrame,
  type ClientFrame,
  type Op,
  type ServerFrame,
} from '../../wire';
import type { SyncSocket } from '../types';

type ServerKind = MessageInitShape<typeof ServerFrameSchema>['kind'];

/** A board socket the test plays the server for. Closing it reports the close at once. */
export class FakeSyncSocket implements SyncSocket {
  binaryType?: string;
  readonly sent: ClientFrame[] = [];
  closedWith: { code?: number; reason?: string } | null = null;
  onopen: SyncSocket['onopen'] = null;
  onmessage: SyncSocket['onmessage'] = null;
  onclose: SyncSocket['onclose'] = null;
  onerror: SyncSocket['onerror'] = null;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  send(data: Uint8Array): void {
    const decoded = decodeClientFrame(data);
    if (!decoded.ok) throw new Error(decoded.detail);
    this.sent.push(decoded.value);
  }

  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.onclose?.({ code: code ?? 1005, reason: reason ?? '' });
  }

  // ---- the server's side ----

  accept(): void {
    this.onopen?.({});
  }

  frame(kind: ServerKind): void {
    const encoded = encodeServerFrame(create(ServerFrameSchema, { kind }) as ServerFrame);
    if (!encoded.ok) throw new Error(encoded.detail);
    // Delivered as the browser does with binaryType "arraybuffer".
    const copy = encoded.bytes.slice();
    this.onmessage?.({ data: copy.buffer });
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

  drop(code = 1006, reason = ''): void {
    this.onclose?.({ code, reason });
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

/** A socket factory that keeps every socket it made. */
export function fakeSyncSockets() {
  const made: FakeSyncSocket[] = [];
  return {
    made,
    factory: (url: string, protocols: string[]) => {
      const socket = new FakeSyncSocket(url, protocols);
      made.push(socket);
      return socket;
    },
    last: (): FakeSyncSocket => {
      const socket = made.at(-1);
      if (socket === undefined) throw new Error('no socket was made');
      return socket;
    },
  };
}
