import { wrap, type DBSchema, type IDBPDatabase, type IDBPTransaction } from 'idb';
import { realTimers, type Timers } from '../../logic/timers';
import { decodeOp, encodeOp, type Op } from '../wire';
import { PROCESS_ID, newSessionId } from './sessionId';
import type { QueueStore } from './types';

export const QUEUE_DB_NAME = 'norvanta-board-queue';
export const QUEUE_DB_VERSION = 2;
/** Session that holds the rows of the first version of the store; dead from the start. */
export const LEGACY_TAB = 'legacy';
/** A live session renews its lease this often. */
export const LEASE_BEAT_MS = 5000;
/** A lease older than this belongs to a dead session. */
export const LEASE_DEAD_MS = 20_000;
/** The byte total is recounted from every row on every this-many queries. */
export const BYTES_RESCAN = 256;

export interface OpRow {
  board: string;
  tab: string;
  seq: number;
  opId: string;
  pageId: string;
  bytes: Uint8Array;
  /** Absent in rows carried over from the first version. */
  at?: number;
}

export interface TabRow {
  tab: string;
  at: number;
  proc?: string;
}

interface QueueDb extends DBSchema {
  ops2: { key: [string, string, number]; value: OpRow; indexes: { board: string } };
  tabs: { key: string; value: TabRow };
}

type Db = IDBPDatabase<QueueDb>;

// The first version's store is not part of the current schema.
type AnyDb = IDBPDatabase<unknown>;
type AnyTx = IDBPTransaction<unknown, string[], 'versionchange'>;

async function upgrade(db: AnyDb, oldVersion: number, tx: AnyTx): Promise<void> {
  const names = db.objectStoreNames;
  if (!names.contains('ops2')) {
    const ops2 = db.createObjectStore('ops2', { keyPath: ['board', 'tab', 'seq'] });
    ops2.createIndex('board', 'board');
  }
  if (!names.contains('tabs')) db.createObjectStore('tabs', { keyPath: 'tab' });
  if (oldVersion >= 1 && names.contains('ops')) {
    const rows = (await tx.objectStore('ops').getAll()) as Array<Omit<OpRow, 'tab'>>;
    const ops2 = tx.objectStore('ops2');
    for (const row of rows) {
      await ops2.put({ board: row.board, tab: LEGACY_TAB, seq: row.seq, opId: row.opId, pageId: row.pageId, bytes: row.bytes });
    }
    db.deleteObjectStore('ops');
  }
}

function openQueueDb(factory: IDBFactory): Promise<Db> {
  const request = factory.open(QUEUE_DB_NAME, QUEUE_DB_VERSION);
  request.onupgradeneeded = (event) => {
    const tx = request.transaction;
    if (tx === null) return;
    void upgrade(wrap(request.result) as AnyDb, event.oldVersion, wrap(tx) as unknown as AnyTx).catch(() => tx.abort());
  };
  return (wrap(request) as Promise<Db>).then((db) => {
    // Another page upgrading the store: give way rather than block it.
    db.addEventListener('versionchange', () => db.close());
    return db;
  });
}

const connections = new WeakMap<IDBFactory, Promise<Db | null>>();

function connectionOf(factory: IDBFactory): Promise<Db | null> {
  let db = connections.get(factory);
  if (db === undefined) {
    try {
      db = openQueueDb(factory).catch(() => null);
    } catch {
      db = Promise.resolve(null);
    }
    connections.set(factory, db);
  }
  return db;
}

// ---- leases given up when the page goes away --------------------------------------------------

const live = new Set<IndexedDBQueue>();
let unloadHooked = false;

function hookUnload(): void {
  if (unloadHooked) return;
  const target = globalThis as Partial<Pick<Window, 'addEventListener'>>;
  if (typeof target.addEventListener !== 'function') return;
  unloadHooked = true;
  target.addEventListener('pagehide', () => {
    for (const q of live) q.release();
  });
}

export interface IndexedDBQueueOptions {
  /** Only sessions of this process count as alive (a single-instance application). */
  readonly sole?: boolean;
  /** Defaults to the page's `indexedDB`. */
  readonly factory?: IDBFactory;
  readonly timers?: Timers;
  /** Wall clock of leases and row times. */
  readonly now?: () => number;
  /** Session id; a new one by default. */
  readonly tab?: string;
  /** Process id; this process's by default. */
  readonly proc?: string;
}

interface OwnRow {
  readonly seq: number;
  readonly size: number;
  readonly at: number | undefined;
}

const sizeOf = (row: OpRow) => row.bytes.byteLength;

/**
 * One queue session in the page's IndexedDB. Every failure of the store is swallowed: loading
 * yields nothing and writes are lost, while the ops stay in memory and are still sent.
 */
export class IndexedDBQueue implements QueueStore {
  readonly tab: string;
  private readonly proc: string;
  private readonly sole: boolean;
  private readonly timers: Timers;
  private readonly now: () => number;
  private readonly db: Promise<Db | null>;
  /** Store work runs one step after the other, in call order. */
  private chain: Promise<unknown> = Promise.resolve();
  private readonly own = new Map<string, OwnRow>();
  private total: number | null = null;
  private queries = 0;
  private leaseTimer: unknown = null;
  private holding = false;

  constructor(
    readonly boardId: string,
    options: IndexedDBQueueOptions = {},
  ) {
    this.tab = options.tab ?? newSessionId();
    this.proc = options.proc ?? PROCESS_ID;
    this.sole = options.sole ?? false;
    this.timers = options.timers ?? realTimers;
    this.now = options.now ?? Date.now;
    const factory = options.factory ?? (globalThis as { indexedDB?: IDBFactory }).indexedDB;
    this.db = factory ? connectionOf(factory) : Promise.resolve(null);
    hookUnload();
    this.renew();
  }

  private run<T>(step: (db: Db) => Promise<T>, fallback: T): Promise<T> {
    const next = this.chain.then(async () => {
      const db = await this.db;
      if (db === null) return fallback;
      try {
        return await step(db);
      } catch {
        return fallback;
      }
    });
    this.chain = next;
    return next;
  }

  // ---- lease ----

  renew(): void {
    if (this.holding) return;
    this.holding = true;
    live.add(this);
    this.beat();
  }

  release(): void {
    if (!this.holding) return;
    this.holding = false;
    live.delete(this);
    if (this.leaseTimer !== null) this.timers.clearTimeout(this.leaseTimer);
    this.leaseTimer = null;
    void this.run((db) => db.delete('tabs', this.tab), undefined);
  }

  private beat(): void {
    if (!this.holding) return;
    const row: TabRow = { tab: this.tab, at: this.now(), proc: this.proc };
    void this.run(async (db) => {
      if (this.holding) await db.put('tabs', row);
    }, undefined);
    this.leaseTimer = this.timers.setTimeout(() => this.beat(), LEASE_BEAT_MS);
  }

  // ---- ops ----

  load(): Promise<Op[]> {
    return this.run(async (db) => {
      const rows = (await db.getAllFromIndex('ops2', 'board', this.boardId))
        .filter((r) => r.tab === this.tab)
        .sort((a, b) => a.seq - b.seq);
      const ops: Op[] = [];
      const tx = db.transaction('ops2', 'readwrite');
      for (const row of rows) {
        const decoded = decodeOp(row.bytes);
        if (!decoded.ok) {
          void tx.store.delete([row.board, row.tab, row.seq]);
          continue;
        }
        this.own.set(row.opId, { seq: row.seq, size: sizeOf(row), at: row.at });
        ops.push(decoded.value);
      }
      await tx.done;
      return ops;
    }, [] as Op[]).then(async (ops) => [...ops, ...(await this.adopt(0))]);
  }

  adopt(after: number): Promise<Op[]> {
    return this.run(async (db) => {
      const tx = db.transaction(['ops2', 'tabs'], 'readwrite');
      const ops2 = tx.objectStore('ops2');
      const [rows, leases] = await Promise.all([ops2.index('board').getAll(this.boardId), tx.objectStore('tabs').getAll()]);
      const leaseOf = new Map(leases.map((l) => [l.tab, l]));
      const now = this.now();
      const alive = (tab: string) => {
        if (tab === this.tab) return true;
        if (tab === LEGACY_TAB) return false;
        const lease = leaseOf.get(tab);
        if (lease === undefined) return false;
        if (this.sole) return lease.proc === this.proc;
        return now - lease.at < LEASE_DEAD_MS;
      };
      const dead = rows
        .filter((r) => !alive(r.tab))
        .sort((a, b) => {
          if (a.tab !== b.tab) {
            if (a.tab === LEGACY_TAB) return -1;
            if (b.tab === LEGACY_TAB) return 1;
            return a.tab < b.tab ? -1 : 1;
          }
          return a.seq - b.seq;
        });
      let next = after;
      for (const own of this.own.values()) next = Math.max(next, own.seq);
      const adopted: Op[] = [];
      for (const row of dead) {
        void ops2.delete([row.board, row.tab, row.seq]);
        const decoded = decodeOp(row.bytes);
        if (!decoded.ok || this.own.has(row.opId)) {
          if (this.total !== null) this.total -= sizeOf(row);
          continue;
        }
        next += 1;
        const op = decoded.value;
        op.clientSeq = BigInt(next);
        const encoded = encodeOp(op);
        const bytes = encoded.ok ? encoded.bytes : row.bytes;
        const moved: OpRow = { board: this.boardId, tab: this.tab, seq: next, opId: row.opId, pageId: row.pageId, bytes };
        if (row.at !== undefined) moved.at = row.at;
        void ops2.put(moved);
        if (this.total !== null) this.total += bytes.byteLength - sizeOf(row);
        this.own.set(row.opId, { seq: next, size: bytes.byteLength, at: row.at });
        adopted.push(op);
      }
      await tx.done;
      return adopted;
    }, [] as Op[]);
  }

  put(op: Op): Promise<void> {
    const encoded = encodeOp(op);
    if (!encoded.ok) return Promise.resolve();
    const seq = Number(op.clientSeq);
    return this.run(async (db) => {
      const prev = this.own.get(op.opId);
      // A renumbered op keeps the time it was first written.
      const at = prev?.at ?? this.now();
      const row: OpRow = { board: this.boardId, tab: this.tab, seq, opId: op.opId, pageId: op.pageId, bytes: encoded.bytes, at };
      const tx = db.transaction('ops2', 'readwrite');
      if (prev !== undefined && prev.seq !== seq) void tx.store.delete([this.boardId, this.tab, prev.seq]);
      void tx.store.put(row);
      await tx.done;
      this.own.set(op.opId, { seq, size: sizeOf(row), at });
      if (this.total !== null) this.total += sizeOf(row) - (prev?.size ?? 0);
    }, undefined);
  }

  remove(opId: string): Promise<void> {
    return this.run(async (db) => {
      const own = this.own.get(opId);
      if (own !== undefined) {
        await db.delete('ops2', [this.boardId, this.tab, own.seq]);
        this.own.delete(opId);
        if (this.total !== null) this.total -= own.size;
        return;
      }
      const tx = db.transaction('ops2', 'readwrite');
      const rows = await tx.store.index('board').getAll(this.boardId);
      for (const row of rows) {
        if (row.opId !== opId) continue;
        void tx.store.delete([row.board, row.tab, row.seq]);
        if (this.total !== null) this.total -= sizeOf(row);
      }
      await tx.done;
    }, undefined);
  }

  clear(): Promise<void> {
    return this.run(async (db) => {
      const tx = db.transaction('ops2', 'readwrite');
      const rows = await tx.store.index('board').getAll(this.boardId);
      for (const row of rows) {
        if (row.tab !== this.tab) continue;
        void tx.store.delete([row.board, row.tab, row.seq]);
        if (this.total !== null) this.total -= sizeOf(row);
      }
      await tx.done;
      this.own.clear();
    }, undefined);
  }

  bytes(): Promise<number> {
    return this.run(async (db) => {
      this.queries += 1;
      if (this.total === null || this.queries % BYTES_RESCAN === 0) {
        const rows = await db.getAllFromIndex('ops2', 'board', this.boardId);
        this.total = rows.reduce((sum, r) => sum + sizeOf(r), 0);
      }
      return this.total;
    }, 0);
  }

  since(): Promise<number | null> {
    return this.run(async (db) => {
      const rows = await db.getAllFromIndex('ops2', 'board', this.boardId);
      let oldest: number | null = null;
      for (const r of rows) if (r.at !== undefined && (oldest === null || r.at < oldest)) oldest = r.at;
      return oldest;
    }, null as number | null);
  }
}
