import { create, toBinary, type MessageInitShape } from '@bufbuild/protobuf';
import { vi } from 'vitest';
import { NO_PERM } from '../../model/types';
import type { QueueStore } from '../../queue/types';
import { GetOpsResponseSchema, OpSchema, type Op } from '../../wire';
import { BoardSync } from '../boardSync';
import type { OpDelivery, SyncHandlers, SyncOptions } from '../types';
import { fakeSyncSockets } from './fakeSyncSocket';

/** An op that deletes `id` on page p1 (any kind will do where only ids and seqs matter). */
export function plainOp(init: MessageInitShape<typeof OpSchema> = {}): Op {
  return create(OpSchema, { pageId: 'p1', kind: { case: 'delete', value: { id: 'x' } }, ...init });
}

/** A stroke piece; pieces sharing a group count as one stroke. */
export function strokeOp(id: string, groupId = ''): Op {
  return create(OpSchema, {
    pageId: 'p1',
    kind: { case: 'addObject', value: { object: { id, groupId, type: 1 } } },
  });
}

/** Lets promise callbacks run (store reads, HTTP reads) without moving the clock. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
  await vi.advanceTimersByTimeAsync(0);
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

/** The server's op log, answering the catch-up reads. */
export class OpLog {
  readonly entries: { seq: number; op: Op; uid: string }[] = [];
  reads: number[] = [];
  failing = false;
  private gate: Promise<void> | null = null;

  /** Holds every read until the returned function is called. */
  hold(): () => void {
    let release!: () => void;
    this.gate = new Promise<void>((r) => (release = r));
    return () => {
      this.gate = null;
      release();
    };
  }

  add(seq: number, op: Op = plainOp({ opId: `srv-${seq}` }), uid = 'someone'): void {
    this.entries.push({ seq, op, uid });
  }

  fetch = async (since: number, limit: number): Promise<Uint8Array> => {
    this.reads.push(since);
    if (this.gate !== null) await this.gate;
    if (this.failing) throw new Error('collab 503');
    const after = this.entries.filter((e) => e.seq > since).sort((a, b) => a.seq - b.seq);
    const page = after.slice(0, limit);
    const head = this.entries.reduce((m, e) => Math.max(m, e.seq), 0);
    const body = create(GetOpsResponseSchema, {
      ops: page.map((e) => ({ seq: BigInt(e.seq), op: e.op, uid: e.uid })),
      headSeq: BigInt(head),
      more: after.length > page.length,
    });
    return toBinary(GetOpsResponseSchema, body);
  };
}

export interface HarnessOptions extends Partial<Omit<SyncOptions, 'initial'>> {
  readonly headSeq?: number;
  readonly queue?: QueueStore;
  readonly handlers?: SyncHandlers;
}

/** A sync on fake sockets, fake timers and a fake op log; every delivery is recorded. */
export function syncHarness(options: HarnessOptions = {}) {
  const sockets = fakeSyncSockets();
  const log = new OpLog();
  const delivered: OpDelivery[] = [];
  let ids = 0;
  const sync = new BoardSync(
    {
      boardId: 'b1',
      url: 'wss://school.test/edu/collab',
      protocols: () => ['norvanta.collab.v1'],
      fetchOps: log.fetch,
      fetchSnapshot: () => Promise.reject(new Error('no snapshot')),
      initial: { perm: NO_PERM, currentPageId: 'p1', closed: false, isTeacher: true, headSeq: options.headSeq ?? 4 },
      socket: sockets.factory,
      now: () => Date.now(),
      random: () => 0.5,
      newId: () => `op-${++ids}`,
      ...options,
    },
    { onOp: (d) => delivered.push(d), ...options.handlers },
  );
  /** Starts (or waits for the next dial), opens the socket and answers the hello. */
  const connect = async (headSeq?: number) => {
    if (sync.getState().status === 'idle') sync.start();
    await settle();
    const socket = sockets.last();
    socket.accept();
    socket.helloOk({ headSeq: BigInt(headSeq ?? sync.getState().lastSeq), canWrite: true, isTeacher: true });
    await settle();
    return socket;
  };
  return { sync, sockets, log, delivered, connect, seqs: () => delivered.map((d) => d.seq) };
}
