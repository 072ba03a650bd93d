// Every device ends with the same board: several engines — the teacher and the assistant on
// several devices each, and students — run seeded random scripts (strokes, restyles, transforms, reorders, deletes,
// erasing, scoped and full clears, restores, page add/move/delete, undo and redo) against the real
// school server through a proxy that cuts connections, sends frames twice and holds frames back,
// with one server restart. Afterwards every engine holds the same pages, equal to a fresh engine
// that loads the board and to the server's snapshots; no committed op was delivered twice or
// missed. A failure prints the seed; CONVERGENCE_SEED=<n> replays it.
import 'fake-indexeddb/auto';
import { boardInitOf, ENSURE_BOARD, type EnsuredBoard } from '../support/boardRead';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { fromBinary, toJson } from '@bufbuild/protobuf';
import { byZ, IDENTITY_TRANSFORM, toProtoObject, fromProtoObject, type BObject, type BoardInit, type PageState } from '@norvanta/classroom-kit/board/model/index';
import { BoardSync, type SyncSocket } from '@norvanta/classroom-kit/board/sync/index';
import { IndexedDBQueue, MemoryQueue } from '@norvanta/classroom-kit/board/queue/index';
import { BoardObjectSchema, PageSnapshotSchema, RejectReason, type Op } from '@norvanta/classroom-kit/board/wire/index';
import { BoardEngine } from '@norvanta/classroom-kit/board/engine/index';
import { freePort, graphqlRequest, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import { startFaultyProxy, type FaultyProxy } from '../support/faultyWsProxy';
import { StudentClient } from '../support/studentClient';
import { seededRandom as mulberry32 } from '../../bench/seeded-random.mjs';

const NOW = '2026-12-14T09:00:00+07:00';
const SEED = Number(process.env.CONVERGENCE_SEED ?? Date.now() % 1_000_000);
/** Who of the staff writes, and on how many devices (each account comes in by its join link). */
const WRITERS = [
  { role: 'teacher', linkRole: 'giáo viên', devices: 3 },
  { role: 'assistant', linkRole: 'trợ giảng', devices: 3 },
] as const;
/**
 * Students of the class, one device each: admitted from the lobby and made writers by the teacher.
 * They run the same scripts; what the server refuses them (others' objects, pages, clears, a page
 * that is not the class's) the engines must survive too.
 */
const STUDENTS = [
  { username: 'hs.4a.02', password: 'hocsinh-4a' },
  { username: 'hs.4a.03', password: 'hocsinh-4a' },
] as const;
const STEPS_PER_ENGINE = 200;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(what: string, check: () => boolean, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (seed ${SEED})`);
    await sleep(100);
  }
}

interface Account {
  readonly role: (typeof WRITERS)[number]['role'] | 'student';
  readonly token: string;
  readonly uid: string;
  readonly device: string;
}

interface Device {
  readonly name: string;
  readonly account: Account;
  readonly sync: BoardSync;
  readonly engine: BoardEngine;
  readonly seqs: number[];
  /** What this device heard about each object: committed ops (seq, kind, own) and refusals. */
  readonly trail: Map<string, string[]>;
}

/** One page as a comparable text: its objects in drawing order, in wire form. */
function pageText(objects: Iterable<BObject>): string {
  return [...objects]
    .sort(byZ)
    .map((o) => JSON.stringify(toJson(BoardObjectSchema, toProtoObject(o))))
    .join('\n');
}

/** Which objects two page texts disagree on, by id: only here, only there, or different. */
function pageDiff(mine: string, theirs: string, trail: Map<string, string[]>): string {
  const byId = (t: string) => new Map(t.split('\n').filter(Boolean).map((l) => [JSON.parse(l).id as string, l]));
  const a = byId(mine);
  const b = byId(theirs);
  const out: string[] = [];
  const heard = (id: string) => ` heard ${JSON.stringify(trail.get(id) ?? [])}`;
  for (const [id, l] of a) if (!b.has(id)) out.push(`extra ${l}${heard(id)}`);
  for (const [id, l] of b) if (!a.has(id)) out.push(`missing ${l}${heard(id)}`);
  for (const [id, l] of a) if (b.has(id) && b.get(id) !== l) out.push(`differs ${l} ≠ ${b.get(id)}${heard(id)}`);
  return out.join('; ') || 'order';
}

describe('board engines converge through faults and a server restart', () => {
  let dataDir = '';
  let port = 0;
  let server: RunningSchoolServer | null = null;
  let proxy: FaultyProxy | null = null;
  let sessionId = '';
  const accounts: Account[] = [];
  const devices: Device[] = [];
  const refusals: Record<string, number> = {};

  const http = async (account: Account, path: string): Promise<Uint8Array> => {
    const response = await fetch(`http://127.0.0.1:${port}/edu/collab${path}`, {
      headers: {
        Authorization: `Bearer ${account.token}`,
        'X-Requested-With': 'norvanta',
        'X-Norvanta-Device': account.device,
        ...(account.role === 'student' ? { 'X-Norvanta-Surface': 'student' } : {}),
      },
    });
    if (!response.ok) throw new Error(`collab ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  };

  const gql = async (account: Account, query: string, variables: Record<string, unknown> = {}) => {
    const r = await graphqlRequest(server!.url, query, variables, { Authorization: `Bearer ${account.token}`, 'X-Norvanta-Device': account.device });
    if (!r.body.data) throw new Error(JSON.stringify(r.body));
    return r.body.data;
  };

  /** The board as the GraphQL read gives it to a new engine. */
  const readBoard = async (account: Account): Promise<{ init: BoardInit; headSeq: number }> => {
    const data = await gql(account, ENSURE_BOARD, { id: sessionId });
    return boardInitOf(data.ensureBoard as EnsuredBoard);
  };

  const openDevice = async (name: string, account: Account, viaProxy: boolean): Promise<Device> => {
    // The board read is the teacher client's; a student's app reads the same board.
    const { init, headSeq } = await readBoard(account.role === 'student' ? accounts[0]! : account);
    const isTeacher = account.role !== 'student';
    const wsPort = viaProxy ? proxy!.port : port;
    const sync = new BoardSync({
      boardId: init.id,
      url: `ws://127.0.0.1:${wsPort}/edu/collab`,
      protocols: () => [`${isTeacher ? 'bearer' : 'student'}.${account.token}`, 'norvanta.collab.v1'],
      fetchOps: (since, limit, page) =>
        http(account, `/boards/${init.id}/ops?since=${since}&limit=${limit}${page ? `&page=${encodeURIComponent(page)}` : ''}`),
      fetchSnapshot: (page) => http(account, `/boards/${init.id}/pages/${encodeURIComponent(page)}/snapshot`),
      initial: { perm: init.perm, currentPageId: init.currentPageId, closed: false, isTeacher, headSeq },
      // Each writing device keeps its own durable queue session; the fresh reader needs none.
      queue: viaProxy ? new IndexedDBQueue(init.id) : new MemoryQueue(),
      socket: (url, protocols) => {
        const ws = new WebSocket(url, protocols);
        ws.binaryType = 'arraybuffer';
        return ws as unknown as SyncSocket;
      },
    });
    const engine = new BoardEngine({ sync, viewer: { id: account.uid, isTeacher }, initial: init });
    const seqs: number[] = [];
    const trail = new Map<string, string[]>();
    const note = (id: string, what: string) => trail.set(id, [...(trail.get(id) ?? []), what]);
    const idsOf = (op: Op): string[] => {
      const k = op.kind;
      if (k.case === 'addObject') return [k.value.object?.id ?? ''];
      if (k.case === 'setProps' || k.case === 'delete' || k.case === 'reorder') return [k.value.id];
      if (k.case === 'transformObjects') return k.value.ids;
      if (k.case === 'clearPage') return k.value.objectIds;
      return [];
    };
    sync.attach({
      onOp: (d) => {
        seqs.push(d.seq);
        for (const id of idsOf(d.op)) note(id, `${d.seq}:${d.op.kind.case}${d.own ? ':own' : ''}`);
      },
      onReject: (_id, reason, _n, op) => {
        if (op) for (const id of idsOf(op)) note(id, `refused:${op.kind.case}:${RejectReason[reason]}`);
        const key = `${RejectReason[reason] ?? reason}:${op?.kind.case ?? '?'}`;
        refusals[key] = (refusals[key] ?? 0) + 1;
      },
    });
    engine.bind();
    sync.start();
    return { name, account, sync, engine, seqs, trail };
  };

  beforeAll(async () => {
    dataDir = mkdtempSync(join(tmpdir(), 'norvanta-engine-convergence-'));
    port = await freePort();
    server = await startSchoolServer({ port, now: NOW, dataDir });
    // The join links are printed as the server starts; the last may still be on its way.
    await until('the join links printed', () => WRITERS.every((w) => server!.output().includes(`(đang học), ${w.linkRole}`)), 10_000);
    for (const { role, linkRole } of WRITERS) {
      const device = role.charAt(0).repeat(43);
      const redeemed = await teacherInLiveLesson(server, 'Toán', device, linkRole);
      sessionId = redeemed.sessionId;
      const partial = { role, token: redeemed.token, uid: '', device };
      const me = await gql(partial, '{ me { id } }');
      accounts.push({ ...partial, uid: (me.me as { id: string }).id });
    }
    // The students wait in the lobby and the teacher lets them in.
    const teacher = accounts[0]!;
    for (const { username, password } of STUDENTS) {
      const student = await StudentClient.signIn(server.url, username, password);
      const waiting = await student.enter(sessionId);
      await gql(teacher, 'mutation A($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }', { s: sessionId, e: [waiting.entryId] });
      const entered = await student.enter(sessionId);
      if (entered.status !== 'IN_ROOM') throw new Error(`${username} not let in: ${JSON.stringify(entered)}`);
      accounts.push({ role: 'student', token: student.token, uid: student.accountId, device: student.device });
    }
    proxy = await startFaultyProxy(() => `ws://127.0.0.1:${port}`, { cutAfterMs: [1500, 5000], duplicate: 0.03, delay: 0.05, delayMaxMs: 40 }, mulberry32(SEED));
  });

  afterAll(async () => {
    for (const d of devices) {
      d.engine.dispose();
      d.sync.stop();
    }
    await proxy?.close();
    await server?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('ends with the same pages on every engine, a fresh engine and the server', async () => {
    console.log(`board engine convergence: seed ${SEED}`);
    for (const account of accounts) {
      const devicesOf = WRITERS.find((w) => w.role === account.role)?.devices ?? 1;
      const label = account.role === 'student' ? `student-${account.uid.slice(0, 6)}` : account.role;
      for (let i = 0; i < devicesOf; i++) devices.push(await openDevice(`${label}-${i + 1}`, account, true));
    }
    await until('every device online', () => devices.every((d) => d.sync.getState().status === 'online'), 30_000);
    const students = accounts.filter((a) => a.role === 'student').map((a) => a.uid);
    const permitted = await devices[0]!.engine.setPermission(students, false);
    if (!permitted.ok) throw new Error(`the teacher could not let the students write: ${JSON.stringify(permitted)}`);

    const counts: Record<string, number> = {};
    const script = async (device: Device, index: number) => {
      const random = mulberry32(SEED * 31 + index);
      const pick = <T,>(list: readonly T[]): T | undefined => list[Math.floor(random() * list.length)];
      const e = device.engine;
      const other = accounts.find((a) => a.uid !== device.account.uid)!;
      for (let step = 0; step < STEPS_PER_ENGINE; step++) {
        await sleep(30 + random() * 120);
        const page = e.page();
        const objects = page ? [...page.objects.values()] : [];
        const roll = random();
        const action =
          roll < 0.3 ? 'stroke'
          : roll < 0.38 ? 'restyle'
          : roll < 0.46 ? 'transform'
          : roll < 0.52 ? 'reorder'
          : roll < 0.58 ? 'delete'
          : roll < 0.64 ? 'erase'
          : roll < 0.74 ? 'undo'
          : roll < 0.8 ? 'redo'
          : roll < 0.84 ? 'scopedClear'
          : roll < 0.85 ? 'clear'
          : roll < 0.9 ? 'goPage'
          : roll < 0.94 ? 'addPage'
          : roll < 0.96 ? 'deletePage'
          : 'nudge';
        counts[action] = (counts[action] ?? 0) + 1;
        switch (action) {
          case 'stroke': {
            e.setTool(random() < 0.8 ? 'pen' : 'highlight');
            const x = 50 + random() * 1400;
            const y = 50 + random() * 750;
            if (!e.beginStroke(x, y)) break;
            const n = 2 + Math.floor(random() * (random() < 0.05 ? 900 : 30));
            for (let i = 1; i <= n; i++) e.moveStroke(x + i * 0.7, y + Math.sin(i / 5) * 20);
            e.endStroke();
            break;
          }
          case 'restyle': {
            const o = pick(objects);
            if (!o) break;
            e.setTool('select');
            e.select([o.id]);
            e.restyleSelection({ color: pick(['red', 'blue', 'green', 'black'])!, size: pick([2, 4, 8])! });
            break;
          }
          case 'transform':
          case 'nudge': {
            const chosen = objects.filter(() => random() < 0.3);
            if (chosen.length === 0) break;
            e.setTool('select');
            e.select(chosen.map((o) => o.id));
            if (action === 'nudge') {
              e.nudge(5, -3);
              e.nudge(5, 0);
              e.flushNudge();
            } else {
              e.transformSelection({ ...IDENTITY_TRANSFORM, e: Math.round((random() - 0.5) * 400), f: Math.round((random() - 0.5) * 400) });
            }
            break;
          }
          case 'reorder': {
            const chosen = objects.filter(() => random() < 0.2);
            if (chosen.length === 0) break;
            e.setTool('select');
            e.select(chosen.map((o) => o.id));
            e.reorderSelection(random() < 0.5 ? 'front' : 'back');
            break;
          }
          case 'delete': {
            const o = pick(objects);
            if (!o) break;
            e.setTool('select');
            e.select([o.id]);
            e.deleteSelected();
            break;
          }
          case 'erase': {
            const o = pick(objects.filter((x) => x.props.points.length >= 6));
            if (!o) break;
            e.setTool('eraser');
            const pts = o.props.points;
            const i = 2 * Math.floor(random() * (pts.length / 2));
            e.eraseAt(pts[i]!, pts[i + 1]!, 3);
            await sleep(70);
            const j = 2 * Math.floor(random() * (pts.length / 2));
            e.eraseAt(pts[j]!, pts[j + 1]!, 3);
            e.endErase();
            break;
          }
          case 'undo':
            e.undoOnce();
            break;
          case 'redo':
            e.redoOnce();
            break;
          case 'scopedClear':
            void e.clear({ scope: 'authors', uids: [other.uid] });
            break;
          case 'clear': {
            const cleared = e.clearPage();
            if (random() < 0.5) {
              await cleared;
              await sleep(200);
              void e.undoClear();
            }
            break;
          }
          case 'goPage': {
            const id = pick(e.getState().pages.map((p) => p.id));
            if (id) e.goPage(id);
            break;
          }
          case 'addPage':
            if (e.getState().pages.length < 6) void e.addPage(undefined, random() < 0.5 ? 0 : undefined);
            break;
          case 'deletePage':
            if (e.getState().pages.length > 2) void e.deletePage();
            break;
        }
      }
    };

    const faults = (async () => {
      await sleep(5000);
      server!.process.kill('SIGKILL');
      await new Promise((r) => server!.process.once('exit', r));
      await sleep(1500);
      server = await startSchoolServer({ port, now: NOW, dataDir });
    })();
    await Promise.all([...devices.map((d, i) => script(d, i)), faults]);
    for (const d of devices) {
      d.engine.endErase();
      d.engine.flushNudge();
    }

    // Calm: no more faults; everything pending lands and every device catches up.
    proxy!.calm();
    for (const d of devices) d.sync.retryNow();
    await until('every device settled', () => devices.every((d) => d.sync.getState().status === 'online' && d.sync.getState().pending === 0), 120_000);
    const { init, headSeq } = await readBoard(accounts[0]!);
    await until('every device caught up', () => devices.every((d) => d.sync.getState().lastSeq === headSeq), 60_000);

    // A fresh engine straight to the server, and the server's own snapshots.
    const fresh = await openDevice('fresh', accounts[0]!, false);
    devices.push(fresh);
    const order = init.pages.filter((p) => !p.deleted).sort((a, b) => a.idx - b.idx || (a.id < b.id ? -1 : 1)).map((p) => p.id);
    const allLoaded = () =>
      devices.every((d) => d.engine.getState().pages.length === order.length && d.engine.getState().pages.every((p) => p.load === 'ready'));
    await until('every page loaded everywhere', allLoaded, 60_000);
    await sleep(500); // a page read again after a transform race settles
    await until('every page loaded everywhere', allLoaded, 60_000);

    const serverPages = new Map<string, string>();
    for (const id of order) {
      const snap = fromBinary(PageSnapshotSchema, await http(accounts[0]!, `/boards/${init.id}/pages/${encodeURIComponent(id)}/snapshot`));
      serverPages.set(id, pageText(snap.objects.map((o) => fromProtoObject({ ...o, uid: '' } as typeof o))));
    }
    const failures: string[] = [];
    // Deleting the page the class is on moves the class to its neighbour, on the server as on
    // every device.
    if (!order.includes(init.currentPageId)) failures.push(`the server's current page ${init.currentPageId.slice(0, 8)} is not a live page`);
    for (const d of devices) {
      const pages = d.engine.getState().pages.map((p) => p.id);
      if (JSON.stringify(pages) !== JSON.stringify(order)) failures.push(`${d.name}: page order ${pages.join(',')} ≠ ${order.join(',')}`);
      const classPage = init.currentPageId;
      if (d.engine.getState().currentPageId !== classPage) {
        const at = (id: string) => `${id.slice(0, 8)} (position ${order.indexOf(id) + 1})`;
        failures.push(
          `${d.name}: current page ${at(d.engine.getState().currentPageId)} ≠ the class's ${at(classPage)} (server ${at(init.currentPageId)}); its sync says ${at(d.sync.getState().currentPageId)}`,
        );
      }
      for (const id of order) {
        const held: PageState | undefined = d.engine.page(id);
        const text = held ? pageText(held.objects.values()) : '(not loaded)';
        if (text !== serverPages.get(id)) failures.push(`${d.name}: page ${id} differs from the server: ${pageDiff(text, serverPages.get(id) ?? '', d.trail)}`);
      }
      if (d !== fresh) {
        const expected = Array.from({ length: d.seqs.length }, (_, i) => (d.seqs[0] ?? 0) + i);
        if (JSON.stringify(d.seqs) !== JSON.stringify(expected) || d.seqs[d.seqs.length - 1] !== headSeq) {
          failures.push(`${d.name}: ops delivered out of order, twice or missing`);
        }
      }
    }
    const objects = [...serverPages.values()].reduce((n, t) => n + (t === '' ? 0 : t.split('\n').length), 0);
    console.log(
      `board engine convergence (seed ${SEED}): ${devices.length - 1} engines + 1 fresh, ${headSeq} ops committed, ` +
        `${order.length} pages, ${objects} objects; actions ${JSON.stringify(counts)}; ${proxy!.stats.connections} connections, ` +
        `${proxy!.stats.cuts} cut, ${proxy!.stats.duplicated} frames doubled, ${proxy!.stats.delayed} held back, 1 server restart; ` +
        `refused ${JSON.stringify(refusals)}`,
    );
    expect(failures, `seed ${SEED}`).toEqual([]);
  }, 400_000);
});
