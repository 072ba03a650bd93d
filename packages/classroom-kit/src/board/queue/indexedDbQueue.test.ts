import { create } from '@bufbuild/protobuf';
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { openDB, type IDBPDatabase } from 'idb';
import { describe, expect, it } from 'vitest';
import type { Timers } from '../../logic/timers';
import { OpSchema, encodeOp, type Op } from '../wire';
import {
  BYTES_RESCAN,
  IndexedDBQueue,
  LEASE_BEAT_MS,
  LEASE_DEAD_MS,
  LEGACY_TAB,
  QUEUE_DB_NAME,
  type OpRow,
} from './indexedDbQueue';

function op(opId: string, clientSeq: number, pageId = 'p1'): Op {
  return create(OpSchema, { opId, clientSeq: BigInt(clientSeq), pageId, kind: { case: 'delete', value: { id: opId } } });
}

/** A clock and timers the test moves by hand (the store's own callbacks use real timers). */
function manualTime(start = 1_000_000) {
  let now = start;
  const due: { at: number; run: () => void }[] = [];
  const timers: Timers = {
    now: () => now,
    setTimeout: (run, ms) => {
      const t = { at: now + ms, run };
      due.push(t);
      return t;
    },
    clearTimeout: (h) => {
      const i = due.indexOf(h as (typeof due)[number]);
      if (i >= 0) due.splice(i, 1);
    },
  };
  return {
    timers,
    now: () => now,
    advance(ms: number) {
      now += ms;
      for (const t of due.filter((x) => x.at <= now)) {
        due.splice(due.indexOf(t), 1);
        t.run();
      }
    },
  };
}

function world() {
  const factory = new IDBFactory();
  // Direct reads in the test go through idb's openDB, which uses the global factory.
  globalThis.indexedDB = factory;
  const time = manualTime();
  const queue = (tab: string, board = 'b1', extra: { sole?: boolean; proc?: string } = {}) =>
    new IndexedDBQueue(board, { factory, timers: time.timers, now: time.now, tab, proc: extra.proc ?? 'proc-1', sole: extra.sole });
  const rows = async () => {
    const db = await openDB(QUEUE_DB_NAME, 2);
    try {
      return (await db.getAll('ops2')) as OpRow[];
    } finally {
      db.close();
    }
  };
  return { factory, time, queue, rows };
}

const ids = (ops: Op[]) => ops.map((o) => o.opId);
const seqs = (ops: Op[]) => ops.map((o) => Number(o.clientSeq));

describe('IndexedDBQueue', () => {
  it('keeps one row per op: renumbering moves the row, remove and clear drop only what they should', async () => {
    const w = world();
    const a = w.queue('tab-a');
    await a.put(op('x', 1));
    await a.put(op('y', 2));
    await a.put(op('x', 3));
    expect((await w.rows()).map((r) => [r.opId, r.seq])).toEqual([['y', 2], ['x', 3]]);
    await a.remove('y');
    expect((await w.rows()).map((r) => r.opId)).toEqual(['x']);
    const b = w.queue('tab-b', 'b2');
    await b.put(op('z', 1));
    await a.clear();
    expect((await w.rows()).map((r) => r.opId)).toEqual(['z']);
  });

  it('adopts the ops of a dead session only after its lease runs out, in order, renumbered after its own', async () => {
    const w = world();
    const dead = w.queue('tab-m');
    await dead.put(op('m1', 5));
    await dead.put(op('m2', 9));
    const alive = w.queue('tab-z');
    await alive.put(op('z1', 1));
    const me = w.queue('tab-k');
    await me.put(op('k1', 3));
    await expect(me.adopt(0)).resolves.toEqual([]);

    // The other two stop renewing; only the released one is dead at once.
    dead.release();
    await dead.bytes(); // its store work is done
    w.time.advance(LEASE_BEAT_MS);
    expect(ids(await me.adopt(0))).toEqual(['m1', 'm2']);
    alive.release();
    alive.renew(); // back again: alive
    await alive.bytes();
    expect(await me.adopt(0)).toEqual([]);

    w.time.advance(LEASE_DEAD_MS + 1);
    // `me` keeps beating on its manual timer; `alive` does too, so nothing more is dead.
    expect(await me.adopt(0)).toEqual([]);
    alive.release();
    await alive.bytes();
    const adopted = await me.adopt(10);
    expect(ids(adopted)).toEqual(['z1']);
    expect(seqs(adopted)).toEqual([11]);
    expect((await w.rows()).filter((r) => r.tab === 'tab-k').map((r) => [r.opId, r.seq])).toEqual([
      ['k1', 3],
      ['m1', 4],
      ['m2', 5],
      ['z1', 11],
    ]);
  });

  it('gives up its lease when the page goes away, so the next start adopts at once', async () => {
    const w = world();
    const closing = w.queue('tab-closing');
    await closing.put(op('c1', 1));
    globalThis.dispatchEvent(new Event('pagehide'));
    await closing.bytes();
    const next = w.queue('tab-next');
    expect(ids(await next.load())).toEqual(['c1']);
  });

  it('adopts the legacy session first, then sessions by id, each by seq; undecodable rows are dropped', async () => {
    const w = world();
    const put = async (tab: string, seq: number, opId: string, bytes?: Uint8Array) => {
      const db = await openDB(QUEUE_DB_NAME, 2, {
        upgrade(d) {
          d.createObjectStore('ops2', { keyPath: ['board', 'tab', 'seq'] }).createIndex('board', 'board');
          d.createObjectStore('tabs', { keyPath: 'tab' });
        },
      });
      const encoded = encodeOp(op(opId, seq));
      await db.put('ops2', { board: 'b1', tab, seq, opId, pageId: 'p1', bytes: bytes ?? (encoded.ok ? encoded.bytes : new Uint8Array()), at: 5 });
      db.close();
    };
    await put('tab-b', 1, 'b1');
    await put('tab-a', 2, 'a2');
    await put('tab-a', 1, 'a1');
    await put(LEGACY_TAB, 7, 'l7');
    await put('tab-a', 3, 'broken', new Uint8Array([0x0a, 0x05]));
    const me = w.queue('tab-me');
    const loaded = await me.load();
    expect(ids(loaded)).toEqual(['l7', 'a1', 'a2', 'b1']);
    expect(seqs(loaded)).toEqual([1, 2, 3, 4]);
    expect((await w.rows()).every((r) => r.tab === 'tab-me' && r.at === 5)).toBe(true);
  });

  it('moves the first version rows into the legacy session on upgrade', async () => {
    const w = world();
    const v1 = await openDB(QUEUE_DB_NAME, 1, {
      upgrade(d: IDBPDatabase) {
        d.createObjectStore('ops', { keyPath: ['board', 'seq'] });
      },
    });
    for (const [seq, opId] of [[2, 'old2'], [1, 'old1']] as const) {
      const encoded = encodeOp(op(opId, seq));
      await v1.put('ops', { board: 'b1', seq, opId, pageId: 'p1', bytes: encoded.ok ? encoded.bytes : null });
    }
    const other = encodeOp(op('elsewhere', 1));
    await v1.put('ops', { board: 'b9', seq: 1, opId: 'elsewhere', pageId: 'p1', bytes: other.ok ? other.bytes : null });
    v1.close();

    const me = w.queue('tab-me');
    expect(ids(await me.load())).toEqual(['old1', 'old2']);
    expect(await me.since()).toBeNull(); // migrated rows carry no time
    const left = await w.rows();
    expect(left.map((r) => [r.board, r.tab])).toEqual([['b1', 'tab-me'], ['b1', 'tab-me'], ['b9', LEGACY_TAB]]);
    const db = await openDB(QUEUE_DB_NAME, 2);
    expect([...db.objectStoreNames].sort()).toEqual(['ops2', 'tabs']);
    db.close();
  });

  it('sole mode adopts a fresh session of another process at once', async () => {
    for (const [sole, expected] of [[false, []], [true, ['p1']]] as const) {
      const w = world();
      const previousRun = w.queue('tab-old', 'b1', { proc: 'proc-old' });
      await previousRun.put(op('p1', 1));
      const sameRun = w.queue('tab-same', 'b1', { proc: 'proc-1' });
      await sameRun.put(op('s1', 1));
      const me = w.queue('tab-me', 'b1', { sole, proc: 'proc-1' });
      expect(ids(await me.load())).toEqual(expected);
    }
  });

  it('keeps a running byte total, recounted from every row on each 256th query', async () => {
    const w = world();
    const me = w.queue('tab-me');
    const other = w.queue('tab-other');
    await me.put(op('a', 1));
    const size = (await w.rows())[0]!.bytes.byteLength;
    expect(await me.bytes()).toBe(size);
    await me.put(op('b', 2));
    expect(await me.bytes()).toBe(2 * size);
    await other.put(op('c', 1)); // written by another session: not seen until the recount
    let seen = 0;
    for (let call = 3; call <= BYTES_RESCAN; call++) seen = await me.bytes();
    expect(seen).toBe(3 * size);
    await me.remove('c'); // held by another session: found by scanning, total follows
    expect(await me.bytes()).toBe(2 * size);
  });

  it('since() is the oldest write time of the board; a failing store yields nothing', async () => {
    const w = world();
    const me = w.queue('tab-me');
    await me.put(op('a', 1));
    w.time.advance(1000);
    await me.put(op('b', 2));
    await me.put(op('a', 3)); // renumbered: keeps its first time
    expect(await me.since()).toBe(1_000_000);

    const broken = new IndexedDBQueue('b1', { factory: { open: () => { throw new Error('denied'); } } as unknown as IDBFactory, timers: w.time.timers });
    await expect(broken.load()).resolves.toEqual([]);
    await expect(broken.put(op('x', 1))).resolves.toBeUndefined();
    await expect(broken.bytes()).resolves.toBe(0);
    await expect(broken.since()).resolves.toBeNull();
  });
});
