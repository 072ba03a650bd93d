import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_PERM } from '../model/types';
import { CLOSE_TAB_HIDDEN } from '../sync/constants';
import type { FakeSyncSocket } from '../sync/testing/fakeSyncSocket';
import { plainOp, settle, syncHarness } from '../sync/testing/syncHarness';
import { RejectReason, type Op } from '../wire';
import type { StageTab } from './rules';
import { StageController, type StageNotice } from './stageController';
import { tab } from './testing/tabs';

/**
 * A device of a live session: the class board `main` on a fake socket, tabs served from a list
 * the test changes, and each child board opened on a fake socket of its own.
 */
async function device(o: { viewer?: string; isTeacher?: boolean; tabs?: StageTab[]; names?: Record<string, string> } = {}) {
  const main = syncHarness({ headSeq: 4 });
  const server = { tabs: o.tabs ?? [tab('A'), tab('H', { hidden: true })], reads: 0, failing: false };
  const children = new Map<string, { socket: FakeSyncSocket; sync: ReturnType<typeof syncHarness>['sync'] }>();
  const notices: StageNotice[] = [];
  const mainSocket = await main.connect(4);
  const stage = new StageController({
    main: main.sync,
    mainId: 'main',
    isTeacher: o.isTeacher ?? true,
    viewerId: o.viewer ?? 't1',
    nameOf: (uid) => o.names?.[uid] ?? uid,
    onNotice: (n) => notices.push(n),
    now: () => Date.now(),
    backend: {
      loadTabs: async () => {
        server.reads += 1;
        if (server.failing) throw new Error('graphql 503');
        return server.tabs;
      },
      openBoard: async (boardId, stageBaseSeq) => {
        const h = syncHarness({ headSeq: 0, stageBaseSeq });
        const child = { socket: null as unknown as FakeSyncSocket, sync: h.sync };
        children.set(boardId, child);
        // Answered once the controller started it.
        void (async () => {
          for (let i = 0; i < 100 && h.sockets.made.length === 0; i++) await Promise.resolve();
          if (h.sockets.made.length === 0) return;
          child.socket = h.sockets.last();
          child.socket.accept();
          child.socket.helloOk({ headSeq: 0n, canWrite: true, isTeacher: o.isTeacher ?? true });
        })();
        return { sync: h.sync, init: { id: boardId, pages: [], serverNow: 0, currentPageId: '', perm: NO_PERM, closed: false } };
      },
      removeTab: async (id) => {
        server.tabs = server.tabs.filter((t) => t.boardId !== id);
        return true;
      },
    },
  });
  stage.start();
  await settle();
  /** A stage change committed on the class board. */
  const stageOp = (seq: number, boardId: string, by: string) =>
    mainSocket.broadcast(seq, { opId: `s${seq}`, pageId: '', kind: { case: 'setStageSource', value: { source: { case: 'boardId', value: boardId } } } } as unknown as Op, by);
  const lastOp = (socket: FakeSyncSocket) => socket.ops().at(-1) as Op;
  return { main, mainSocket, server, children, notices, stage, stageOp, lastOp };
}

describe('stage controller', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('projects a shown tab at once while its command is on its way, and opens its board with the class board seq stamped in', async () => {
    const d = await device();
    const projecting = d.stage.select('A');
    await settle();
    expect(d.stage.getState()).toMatchObject({ live: 'A', view: 'A', audience: 'A' });
    const op = d.lastOp(d.mainSocket);
    expect(op.kind).toMatchObject({ case: 'setStageSource', value: { source: { case: 'boardId', value: 'A' } } });
    d.mainSocket.ack(op.opId, 5);
    expect(await projecting).toBe(true);
    d.mainSocket.broadcast(5, op, 't1');
    await settle();
    expect(d.stage.getState()).toMatchObject({ live: 'A', stage: { boardId: 'A', seq: 5 } });
    const child = d.children.get('A')!;
    child.sync.send(plainOp());
    await settle();
    expect(d.lastOp(child.socket).stageBaseSeq).toBe(5n);
  });

  it('rolls a refused stage command back and says so', async () => {
    const d = await device();
    const projecting = d.stage.select('A');
    await settle();
    d.mainSocket.reject(d.lastOp(d.mainSocket).opId, RejectReason.NO_PERMISSION);
    expect(await projecting).toBe(false);
    expect(d.stage.getState()).toMatchObject({ live: 'main', view: 'main' });
    expect(d.notices.map((n) => n.key)).toEqual(['mediaStageErr']);
  });

  it('loses a race to another staff member within 3 s, and hides again a tab it had shown only to project', async () => {
    const d = await device({ names: { t2: 'Cô Mai' } });
    const bringing = d.stage.select('H'); // hidden: show it, then project it
    await settle();
    const child = d.children.get('H')!;
    await settle();
    const show = d.lastOp(child.socket);
    expect(show.kind).toMatchObject({ case: 'setBoardVisible', value: { visible: true } });
    child.socket.ack(show.opId, 1);
    d.server.tabs = [tab('A'), tab('H')];
    await settle();
    const project = d.lastOp(d.mainSocket);
    d.mainSocket.ack(project.opId, 5);
    d.mainSocket.broadcast(5, project, 't1');
    expect(await bringing).toBe(true);
    await vi.advanceTimersByTimeAsync(200);
    await d.stage.reloadTabs();
    // Another staff member's change committed after ours, 2 s later.
    await vi.advanceTimersByTimeAsync(2000);
    d.stageOp(6, 'main', 't2');
    await settle();
    expect(d.notices.map((n) => [n.key, n.vars?.name])).toEqual([['mediaRaceLostBoard', 'Cô Mai']]);
    expect(d.lastOp(child.socket).kind).toMatchObject({ case: 'setBoardVisible', value: { visible: false } });
    expect(d.stage.getState()).toMatchObject({ live: 'main', audience: 'main' });
  });

  it('sees no race in its own change, in one that came first, or after 3 s', async () => {
    const d = await device();
    const projecting = d.stage.select('A');
    await settle();
    const op = d.lastOp(d.mainSocket);
    // Another device's change committed before ours.
    d.stageOp(5, 'main', 't2');
    d.mainSocket.ack(op.opId, 6);
    d.mainSocket.broadcast(6, op, 't1');
    await projecting;
    await vi.advanceTimersByTimeAsync(3100);
    d.stageOp(7, 'main', 't2');
    await settle();
    expect(d.notices).toEqual([]);
  });

  it('re-reads the tab list once for a burst of changes and ignores a read overtaken by a newer one', async () => {
    const d = await device();
    const reads = d.server.reads;
    for (const seq of [5, 6, 7]) d.mainSocket.broadcast(seq, { opId: `tc${seq}`, pageId: '', kind: { case: 'tabsChanged', value: { tabBoardId: 'B' } } } as unknown as Op, '');
    d.server.tabs = [tab('A'), tab('B', { tabIdx: 0 })];
    await settle();
    expect(d.server.reads).toBe(reads);
    await vi.advanceTimersByTimeAsync(120);
    expect(d.server.reads).toBe(reads + 1);
    expect(d.stage.getState().tabs.map((t) => t.boardId)).toEqual(['B', 'A']);
    // A failed read keeps the list.
    d.server.failing = true;
    await d.stage.reloadTabs();
    expect(d.stage.getState()).toMatchObject({ tabsStatus: 'ready', tabs: [{ boardId: 'B' }, { boardId: 'A' }] });
  });

  it('hides a tab at once and takes it back with a notice when the command is not answered in 5 s', async () => {
    const d = await device();
    const hiding = d.stage.setVisible('A', false);
    await settle();
    await settle();
    expect(d.stage.tab('A')?.hidden).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await hiding).toBe(false);
    expect(d.stage.tab('A')?.hidden).toBe(false);
    expect(d.notices.map((n) => n.key)).toEqual(['bActionErr']);
  });

  it('returns the class to the source it saw before when the tab on stage is switched off, then hides the tab', async () => {
    const d = await device();
    d.stageOp(5, 'A', 't2');
    await settle();
    expect(d.stage.getState().audience).toBe('A');
    const off = d.stage.setShown('A', false);
    await settle();
    const back = d.lastOp(d.mainSocket);
    expect(back.kind).toMatchObject({ case: 'setStageSource', value: { source: { value: 'main' } } });
    d.mainSocket.ack(back.opId, 6);
    d.mainSocket.broadcast(6, back, 't1');
    await settle();
    await settle();
    const child = d.children.get('A')!;
    const hide = d.lastOp(child.socket);
    expect(hide.kind).toMatchObject({ case: 'setBoardVisible', value: { visible: false } });
    child.socket.ack(hide.opId, 1);
    expect(await off).toBe(true);
    expect(d.notices).toEqual([{ key: 'mediaHiddenBackBoard', tone: 'info', vars: { name: 'A.pdf' }, undoShow: 'A' }]);
  });

  it('waits for a just-added tab to be listed before projecting it, and gives up after 20 s', async () => {
    const d = await device();
    const late = d.stage.selectWhenKnown('N', 'bai-tap.pdf');
    await vi.advanceTimersByTimeAsync(3000);
    d.server.tabs = [...d.server.tabs, tab('N')];
    await vi.advanceTimersByTimeAsync(1500);
    const op = d.lastOp(d.mainSocket);
    expect(op.kind).toMatchObject({ case: 'setStageSource', value: { source: { value: 'N' } } });
    d.mainSocket.ack(op.opId, 5);
    expect(await late).toBe(true);

    const never = d.stage.selectWhenKnown('Z', 'khong-co.pdf');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await never).toBe(false);
    expect(d.notices.at(-1)).toMatchObject({ key: 'mediaCastLate', vars: { name: 'khong-co.pdf' } });
  });

  it('starts media from where the class left it, on the server clock, and from the start once it ended', async () => {
    const media = (positionMs: number, state: 'PLAYING' | 'PAUSED') => ({
      kind: 'audio' as const,
      materialId: 'm1',
      sourceUrl: '',
      mediaUrl: 'x.mp3',
      durationMs: 60_000,
      playback: { state, positionMs, atMs: Date.now() - 4000, seq: 3 },
    });
    for (const [pb, want] of [
      [media(10_000, 'PLAYING'), 14_000],
      [media(10_000, 'PAUSED'), 10_000],
      [media(60_000, 'PAUSED'), 0],
    ] as const) {
      const d = await device({ tabs: [tab('M', { fileKind: null, media: pb })] });
      d.stageOp(5, 'M', 't2');
      await settle();
      const starting = d.stage.startMedia('M');
      await settle();
      const op = d.lastOp(d.mainSocket);
      expect(op.kind).toMatchObject({ case: 'setPlayback', value: { boardId: 'M', state: 1, positionMs: BigInt(want) } });
      d.mainSocket.ack(op.opId, 6);
      expect(await starting).toBe(true);
      d.stage.stop();
    }
  });

  it('closes a child board 30 s after it stops being wanted', async () => {
    const d = await device();
    d.stageOp(5, 'A', 't2');
    await settle();
    await settle();
    expect([...d.stage.getState().opened.keys()]).toEqual(['A']);
    d.stageOp(6, 'main', 't2');
    await settle();
    await vi.advanceTimersByTimeAsync(29_000);
    expect(d.stage.getState().opened.has('A')).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(d.stage.getState().opened.has('A')).toBe(false);
    expect(d.children.get('A')!.sync.getState().status).toBe('closed');
  });
});

describe('stage controller on a student device', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('moves a student whose tab was hidden to the board with the banner, and opens it again only when it is shown again', async () => {
    const d = await device({ viewer: 's1', isTeacher: false, tabs: [tab('A'), tab('B')] });
    d.stageOp(5, 'A', 't1');
    await settle();
    await settle();
    expect(d.stage.getState()).toMatchObject({ view: 'A', preparing: false, strip: true });
    const first = d.children.get('A')!;
    // The teacher hides it: the server closes the student's connection and lists it no more.
    d.server.tabs = [tab('B')];
    first.socket.drop(CLOSE_TAB_HIDDEN, 'TAB_HIDDEN');
    await settle();
    expect(d.stage.getState()).toMatchObject({ view: 'main', preparing: true });
    expect(d.stage.getState().opened.has('A')).toBe(false);
    expect(first.sync.getState().status).toBe('closed');
    await vi.advanceTimersByTimeAsync(5000);
    expect(d.children.get('A')).toBe(first); // not dialled again
    d.server.tabs = [tab('A'), tab('B')];
    await d.stage.reloadTabs();
    await settle();
    expect(d.stage.getState()).toMatchObject({ view: 'A', preparing: false });
    expect(d.children.get('A')).not.toBe(first);
  });

  it("keeps a student's own pick while not following, and drops it while the teacher presents", async () => {
    const d = await device({ viewer: 's1', isTeacher: false, tabs: [tab('A'), tab('B')] });
    d.stageOp(5, 'A', 't1');
    await settle();
    d.stage.choose('B');
    expect(d.stage.getState()).toMatchObject({ view: 'B', away: true });
    d.stage.setForced(true);
    expect(d.stage.getState()).toMatchObject({ view: 'A', away: false, strip: false });
    d.stage.setForced(false);
    expect(d.stage.getState()).toMatchObject({ view: 'A', strip: true });
  });
});
