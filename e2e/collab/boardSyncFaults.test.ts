// No stroke is ever lost: twenty boards write 10 000 strokes to one class board through a proxy
// that cuts connections, sends frames twice and holds frames back, while the school server is
// killed and started again twice. Afterwards every client, the server's op log and a fresh page
// snapshot agree; every stroke a client sent was committed exactly once or reported rejected; and
// strokes left in the queue of a window that was closed offline are sent by the next window.
import 'fake-indexeddb/auto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { fromBinary } from '@bufbuild/protobuf';
import {
  applyToPage,
  newPage,
  NO_PERM,
  ops,
  ordered,
  toProtoObject,
  fromProtoObject,
  type PageState,
} from '@norvanta/classroom-kit/board/model/index';
import { BoardSync, type OpOutcome, type SyncSocket } from '@norvanta/classroom-kit/board/sync/index';
import { IndexedDBQueue, MemoryQueue, type QueueStore } from '@norvanta/classroom-kit/board/queue/index';
import { GetOpsResponseSchema, PageSnapshotSchema, BoardObjectSchema } from '@norvanta/classroom-kit/board/wire/index';
import { toJson } from '@bufbuild/protobuf';
import { freePort, graphqlRequest, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import { startFaultyProxy, type FaultyProxy } from '../support/faultyWsProxy';

const CLIENTS = 20;
const OPS_PER_CLIENT = 500;
const NOW = '2026-12-14T09:00:00+07:00';
const DEVICE = 'e'.repeat(43);

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(what: string, check: () => boolean, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function stroke(i: number, client: number) {
  const x = 20 + ((i * 37 + client * 11) % 1500);
  const y = 20 + ((i * 53 + client * 7) % 800);
  return {
    id: crypto.randomUUID(),
    type: 1,
    groupId: '',
    zKey: `${String(i).padStart(6, '0')}-${String(client).padStart(2, '0')}`,
    props: { color: 'blue', size: 4, points: [x, y, x + 10.5, y + 3.2, x + 22, y - 4.1] },
  };
}

describe('board sync through faults and server restarts', () => {
  let dataDir = '';
  let port = 0;
  let server: RunningSchoolServer | null = null;
  let proxy: FaultyProxy | null = null;
  let token = '';
  let boardId = '';
  let pageId = '';
  let headSeq = 0;
  const syncs: BoardSync[] = [];

  const http = async (path: string): Promise<Uint8Array> => {
    const response = await fetch(`http://127.0.0.1:${port}/edu/collab${path}`, {
      headers: { Authorization: `Bearer ${token}`, 'X-Requested-With': 'norvanta', 'X-Norvanta-Device': DEVICE },
    });
    if (!response.ok) throw new Error(`collab ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  };

  const syncOf = (queue: QueueStore): BoardSync =>
    new BoardSync({
      boardId,
      url: `ws://127.0.0.1:${proxy!.port}/edu/collab`,
      protocols: () => [`bearer.${token}`, 'norvanta.collab.v1'],
      fetchOps: (since, limit, page) =>
        http(`/boards/${boardId}/ops?since=${since}&limit=${limit}${page ? `&page=${encodeURIComponent(page)}` : ''}`),
      fetchSnapshot: (page) => http(`/boards/${boardId}/pages/${encodeURIComponent(page)}/snapshot`),
      initial: { perm: NO_PERM, currentPageId: pageId, closed: false, isTeacher: true, headSeq },
      queue,
      socket: (url, protocols) => {
        const ws = new WebSocket(url, protocols);
        ws.binaryType = 'arraybuffer';
        return ws as unknown as SyncSocket;
      },
    });

  const restartServer = async (downMs: number): Promise<void> => {
    server!.process.kill('SIGKILL');
    await new Promise((r) => server!.process.once('exit', r));
    await sleep(downMs);
    server = await startSchoolServer({ port, now: NOW, dataDir });
  };

  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'norvanta-board-faults-'));
    port = await freePort();
    server = await startSchoolServer({ port, now: NOW, dataDir });
    const redemption = await teacherInLiveLesson(server, 'Toán', DEVICE);
    token = redemption.token;
    const ensured = await graphqlRequest(
      server.url,
      'mutation E($id: ID!) { ensureBoard(sessionId: $id) { id headSeq currentPageId pages { id } } }',
      { id: redemption.sessionId },
      { Authorization: `Bearer ${token}`, 'X-Norvanta-Device': DEVICE },
    );
    const board = ensured.body.data?.ensureBoard as { id: string; headSeq: number; currentPageId: string; pages: { id: string }[] };
    expect(board, JSON.stringify(ensured.body)).toBeTruthy();
    boardId = board.id;
    pageId = board.currentPageId ?? board.pages[0]!.id;
    headSeq = Number(board.headSeq);
    proxy = await startFaultyProxy(() => `ws://127.0.0.1:${port}`, {
      cutAfterMs: [800, 4000],
      duplicate: 0.03,
      delay: 0.05,
      delayMaxMs: 40,
    });
  });

  afterAll(async () => {
    for (const s of syncs) s.stop();
    await proxy?.close();
    await server?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('commits every accepted stroke exactly once and every client ends with the same page', async () => {
    type Client = { sync: BoardSync; sent: string[]; outcomes: Map<string, OpOutcome>; seqs: number[]; page: PageState };
    const clients: Client[] = [];
    // The writers keep their queues in memory: the window closed below and the one opened after
    // it are then the only ones sharing the durable queue, so it is the next window that sends.
    for (let c = 0; c < CLIENTS; c++) {
      const sync = syncOf(new MemoryQueue());
      const client: Client = { sync, sent: [], outcomes: new Map(), seqs: [], page: newPage(headSeq) };
      sync.attach({
        onOp: (d) => {
          client.seqs.push(d.seq);
          applyToPage(client.page, d.op, d.uid, d.seq);
        },
      });
      syncs.push(sync);
      clients.push(client);
      sync.start();
    }
    await until('every client online', () => clients.every((c) => c.sync.getState().status === 'online'), 20_000);

    // Writers: each client sends its strokes at about its pacing rate.
    const writing = clients.map(async (client, c) => {
      for (let i = 0; i < OPS_PER_CLIENT; i++) {
        const id = client.sync.send(ops.addObject(pageId, stroke(i, c)));
        client.sent.push(id);
        void client.sync.whenSettled(id).then((o) => client.outcomes.set(id, o));
        await sleep(25);
      }
    });

    // A window that is closed while the server is down, with strokes still queued.
    const closedWindow = { sent: [] as string[] };
    const faults = (async () => {
      await sleep(4000);
      server!.process.kill('SIGKILL');
      await new Promise((r) => server!.process.once('exit', r));
      const leaving = syncOf(new IndexedDBQueue(boardId));
      leaving.start();
      for (let i = 0; i < 30; i++) closedWindow.sent.push(leaving.send(ops.addObject(pageId, stroke(10_000 + i, 99))));
      await sleep(300);
      leaving.stop(); // nothing could be sent: the server is down
      await sleep(1500);
      server = await startSchoolServer({ port, now: NOW, dataDir });
      await sleep(5000);
      await restartServer(1500);
    })();
    await Promise.all([...writing, faults]);

    // The next window on this board adopts what the closed one left queued.
    const next = syncOf(new IndexedDBQueue(boardId));
    const nextOutcomes = new Map<string, OpOutcome>();
    for (const id of closedWindow.sent) void next.whenSettled(id).then((o) => nextOutcomes.set(id, o));
    syncs.push(next);
    next.start();

    proxy!.calm();
    for (const client of clients) client.sync.retryNow();
    await until(
      'every stroke settled',
      () => clients.every((c) => c.outcomes.size === OPS_PER_CLIENT) && nextOutcomes.size === closedWindow.sent.length,
      150_000,
    );

    // The server's op log, read in pages.
    const log = new Map<string, number>();
    let since = headSeq;
    let lastSeq = headSeq;
    for (;;) {
      const body = fromBinary(GetOpsResponseSchema, await http(`/boards/${boardId}/ops?since=${since}&limit=2000`));
      for (const boardOp of body.ops) {
        const seq = Number(boardOp.seq);
        expect(seq).toBe(lastSeq + 1); // gap-free
        lastSeq = seq;
        expect(log.has(boardOp.op!.opId), `op ${boardOp.op!.opId} committed twice`).toBe(false);
        log.set(boardOp.op!.opId, seq);
      }
      if (!body.more || body.ops.length === 0) break;
      since = lastSeq;
    }

    // Every stroke sent: committed exactly once with the seq its Ack named, or rejected and absent.
    let rejected = 0;
    for (const client of clients) {
      for (const id of client.sent) {
        const outcome = client.outcomes.get(id)!;
        if (outcome.ok) expect(log.get(id)).toBe(outcome.seq);
        else {
          rejected += 1;
          expect(log.has(id)).toBe(false);
        }
      }
    }
    for (const id of closedWindow.sent) {
      const outcome = nextOutcomes.get(id)!;
      expect(outcome.ok, `queued stroke ${id} of the closed window`).toBe(true);
      expect(log.has(id)).toBe(true);
    }
    expect(rejected).toBe(0); // a teacher's strokes on a live page are all accepted

    // Every client received every committed op once, in order, and holds the same page as a
    // fresh snapshot read.
    await until('every client caught up', () => clients.every((c) => c.sync.getState().lastSeq === lastSeq), 30_000);
    const snapshot = fromBinary(PageSnapshotSchema, await http(`/boards/${boardId}/pages/${encodeURIComponent(pageId)}/snapshot`));
    const normal = (o: Parameters<typeof toProtoObject>[0]) => JSON.stringify(toJson(BoardObjectSchema, toProtoObject(o)));
    const expected = snapshot.objects.map((o) => {
      const copy = { ...o, uid: '' };
      return normal(fromProtoObject(copy as typeof o));
    });
    expect(expected.length).toBe(log.size);
    for (const client of clients) {
      expect(client.seqs).toEqual(Array.from({ length: lastSeq - headSeq }, (_, i) => headSeq + 1 + i));
      expect(ordered(client.page).map(normal)).toEqual(expected);
    }
    console.log(
      `board faults: ${log.size} ops committed, ${proxy!.stats.connections} connections, ${proxy!.stats.cuts} cut, ` +
        `${proxy!.stats.duplicated} frames doubled, ${proxy!.stats.delayed} held back, 2 server restarts`,
    );
  }, 300_000);
});
