/**
 * The board's socket: the persistent-socket core with the board's timings, and its frames in
 * the board's binary wire format.
 */
import { create } from '@bufbuild/protobuf';
import { PersistentSocket, type PersistentSocketEvents } from '../../net/persistentSocket';
import {
  ClientFrameSchema,
  PingSchema,
  decodeServerFrame,
  encodeClientFrame,
  type ClientFrame,
  type ServerFrame,
} from '../wire';
import { BOARD_BACK_OFF } from './backoff';
import {
  CLOSE_BYE,
  CLOSE_BYE_REASON,
  CLOSE_DEAD,
  CLOSE_DEAD_REASON,
  DEAD_MS,
  PROBE_MS,
  WATCHDOG_MS,
} from './constants';
import type { SyncContext } from './syncContext';
import type { SyncSocket, SyncSocketFactory } from './types';

const browserSocket: SyncSocketFactory = (url, protocols) => {
  const Ctor = (globalThis as { WebSocket?: new (url: string, protocols: string[]) => SyncSocket }).WebSocket;
  if (Ctor === undefined) throw new Error('no WebSocket');
  return new Ctor(url, protocols);
};

/** The bytes of a socket message; text messages and other kinds give null. */
function bytesOfMessage(data: unknown): Uint8Array | null {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

export interface BoardLinkEvents extends Omit<PersistentSocketEvents, 'message' | 'ping'> {
  frame(frame: ServerFrame): void;
}

export class BoardLink {
  readonly socket: PersistentSocket<SyncSocket>;

  constructor(ctx: SyncContext, events: BoardLinkEvents) {
    const { options } = ctx;
    this.socket = new PersistentSocket<SyncSocket>(
      {
        url: options.url,
        protocols: options.protocols,
        socket: options.socket ?? browserSocket,
        binaryType: 'arraybuffer',
        backOff: BOARD_BACK_OFF,
        watchdog: {
          everyMs: WATCHDOG_MS,
          probeMs: PROBE_MS,
          deadMs: DEAD_MS,
          close: { code: CLOSE_DEAD, reason: CLOSE_DEAD_REASON },
        },
        bye: { code: CLOSE_BYE, reason: CLOSE_BYE_REASON },
        timers: ctx.timers,
        random: ctx.random,
        now: ctx.mono,
        wallNow: ctx.wallNow,
      },
      {
        ...events,
        message: (data) => {
          const bytes = bytesOfMessage(data);
          if (bytes === null) return;
          const decoded = decodeServerFrame(bytes);
          if (decoded.ok) events.frame(decoded.value);
        },
        ping: () => this.ping(),
      },
    );
  }

  get isOpen(): boolean {
    return this.socket.isOpen;
  }

  /** One frame on the open connection; false when there is none or it does not encode. */
  send(kind: ClientFrame['kind']): boolean {
    if (!this.socket.isOpen) return false;
    const encoded = encodeClientFrame(create(ClientFrameSchema, { kind }));
    return encoded.ok && this.socket.send(encoded.bytes);
  }

  ping(): boolean {
    return this.send({ case: 'ping', value: create(PingSchema) });
  }
}
