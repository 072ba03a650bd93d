import { create, toBinary } from '@bufbuild/protobuf';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyToPage } from '../model/applyToPage';
import { IDENTITY_TRANSFORM } from '../model/integerTransform';
import { ops } from '../model/opBuilders';
import { NO_PERM, newPage, type BObject, type BoardInit, type PageState, type Perm } from '../model/types';
import { toProtoObject } from '../model/wireProps';
import { settle, syncHarness } from '../sync/testing/syncHarness';
import { GetOpsResponseSchema, ObjectType, PageSnapshotSchema, RejectReason, type Op } from '../wire';
import { BoardEngine } from './boardEngine';
import type { BoardNotice } from './types';

const stroke = (id: string, x = 100, zKey = `k-${id}`): BObject => ({
  id,
  type: ObjectType.STROKE,
  groupId: '',
  zKey,
  props: { color: 'black', size: 2, points: [x, 100, x + 10, 110] },
});

/** A board of pages p1, p2 on a fake server: snapshots and per-page op reads. */
function rig(
  options: {
    isTeacher?: boolean;
    viewer?: string;
    objects?: BObject[];
    failSnapshot?: number;
    /** Who added each object of the snapshots (default "author"). */
    uids?: Record<string, string>;
    group?: boolean;
    workspace?: { owner: boolean };
    perm?: Perm;
    /** Traits of page p2 (an assignment, for instance). */
    p2?: Partial<BoardInit['pages'][number]>;
  } = {},
) {
  const snapshots = new Map<string, BObject[]>([
    ['p1', options.objects ?? []],
    ['p2', []],
  ]);
  const log: { seq: number; op: Op; uid: string }[] = [];
  let failures = options.failSnapshot ?? 0;
  const gate: { wait: Promise<void> | null } = { wait: null };
  const h = syncHarness({
    headSeq: 4,
    fetchSnapshot: async (pageId) => {
      if (gate.wait) await gate.wait;
      if (failures > 0) {
        failures -= 1;
        throw new Error('collab 503');
      }
      return toBinary(
        PageSnapshotSchema,
        create(PageSnapshotSchema, { pageId, seq: 4n, objects: (snapshots.get(pageId) ?? []).map((o) => ({ ...toProtoObject(o), uid: options.uids?.[o.id] ?? 'author' })) }),
      );
    },
    fetchOps: async (since, limit, pageId) => {
      const after = log.filter((e) => e.seq > since && (!pageId || e.op.pageId === pageId));
      return toBinary(
        GetOpsResponseSchema,
        create(GetOpsResponseSchema, { ops: after.slice(0, limit).map((e) => ({ seq: BigInt(e.seq), op: e.op, uid: e.uid })), more: after.length > limit }),
      );
    },
  });
  const notices: BoardNotice[] = [];
  const init: BoardInit = {
    id: 'b1',
    pages: [
      { id: 'p1', idx: 0, deleted: false },
      { id: 'p2', idx: 1, deleted: false, ...options.p2 },
    ],
    serverNow: 0,
    currentPageId: 'p1',
    perm: options.perm ?? (options.isTeacher === false ? { ...NO_PERM, writers: [options.viewer ?? 's1'] } : NO_PERM),
    closed: false,
  };
  let n = 0;
  const engine = new BoardEngine({
    sync: h.sync,
    viewer: { id: options.viewer ?? 't1', isTeacher: options.isTeacher ?? true },
    initial: init,
    onNotice: (x) => notices.push(x),
    ...(options.group ? { group: true } : {}),
    ...(options.workspace ? { workspace: options.workspace } : {}),
    staffIds: () => ['t1', 't2'],
    newId: () => `id-${++n}`,
    now: () => Date.now(),
  });
  return { ...h, engine, notices, log, snapshots, gate };
}

/** The last op the engine handed to the socket. */
const lastSent = (socket: { ops(): Op[] }) => socket.ops()[socket.ops().length - 1] as Op;

describe('board engine', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function ready(r: ReturnType<typeof rig>) {
    r.engine.bind();
    const socket = await r.connect();
    await settle();
    expect(r.engine.pageInfo('p1')?.load).toBe('ready');
    return socket;
  }

  it('ends with the server result when an own transform is pending while someone else replaces the object', async () => {
    const r = rig({ objects: [stroke('a'), stroke('b', 300)] });
    const socket = await ready(r);
    r.engine.setTool('select');
    r.engine.select(['a', 'b']);
    r.engine.transformSelection({ ...IDENTITY_TRANSFORM, e: 500, f: 0 });
    await settle();
    const xf = lastSent(socket);
    expect(xf.kind.case).toBe('transformObjects');
    // Someone else's SetProps on `a` was committed first (seq 5), then ours (seq 6).
    const theirs = ops.setProps('p1', 'a', { color: 'red', size: 8, points: [0, 0, 5, 5] });
    socket.broadcast(5, theirs, 'other');
    socket.ack(xf.opId, 6);
    socket.broadcast(6, xf, 't1');
    await settle();
    const server: PageState = newPage(4);
    for (const o of [stroke('a'), stroke('b', 300)]) server.objects.set(o.id, o);
    applyToPage(server, theirs, 'other', 5);
    applyToPage(server, xf, 't1', 6);
    expect(r.engine.page('p1')!.objects).toEqual(server.objects);
  });

  it('reads the page again when another transform moved the same object before ours landed', async () => {
    const r = rig({ objects: [stroke('a'), stroke('b', 300)] });
    const socket = await ready(r);
    r.engine.setTool('select');
    r.engine.select(['a', 'b']);
    r.engine.transformSelection({ ...IDENTITY_TRANSFORM, e: 100 });
    await settle();
    const mine = lastSent(socket);
    const theirs = ops.transformObjects('p1', ['a'], { ...IDENTITY_TRANSFORM, f: 70 });
    r.log.push({ seq: 5, op: theirs, uid: 'other' }, { seq: 6, op: mine, uid: 't1' });
    r.snapshots.set('p1', [stroke('a'), stroke('b', 300)]);
    socket.broadcast(5, theirs, 'other');
    socket.broadcast(6, mine, 't1');
    await settle();
    const server = newPage(4);
    for (const o of [stroke('a'), stroke('b', 300)]) server.objects.set(o.id, o);
    applyToPage(server, theirs, 'other', 5);
    applyToPage(server, mine, 't1', 6);
    expect(r.engine.page('p1')!.objects).toEqual(server.objects);
  });

  it('replaces the z-key of an own add with the canonical one from the acknowledgement', async () => {
    const r = rig();
    const socket = await ready(r);
    expect(r.engine.beginStroke(10, 10)).toBe(true);
    r.engine.moveStroke(40, 40);
    r.engine.endStroke();
    await settle();
    const add = lastSent(socket);
    const canonical = ops.addObject('p1', { ...stroke('id-1'), zKey: 'canon-1' });
    socket.frame({ case: 'ack', value: { opId: add.opId, seq: 5n, canonical } });
    await settle();
    expect(r.engine.page('p1')!.objects.get('id-1')!.zKey).toBe('canon-1');
  });

  it('takes a refused stroke back and counts the strokes of one kind in one notice', async () => {
    const r = rig({ isTeacher: false, viewer: 's1' });
    const socket = await ready(r);
    for (const x of [10, 100, 200]) {
      r.engine.beginStroke(x, 10);
      r.engine.moveStroke(x + 30, 40);
      r.engine.endStroke();
    }
    await settle();
    expect(r.engine.objectCount('p1')).toBe(3);
    for (const op of socket.ops()) socket.reject(op.opId, RejectReason.NO_PERMISSION);
    await settle();
    expect(r.engine.objectCount('p1')).toBe(0);
    expect(r.notices).toEqual([]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(r.notices.map((x) => [x.key, x.vars?.count])).toEqual([['bRevokedLost', 3]]);
  });

  it('shifts pages so that two pages added at one index end in the same order on every device', async () => {
    const r = rig();
    const socket = await ready(r);
    const adding = r.engine.addPage('plain', 1);
    await settle();
    const mine = lastSent(socket);
    expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p1', 'id-1', 'p2']);
    // Another teacher's page at the same index committed first.
    socket.broadcast(5, ops.addPage('other', 1), 't2');
    socket.ack(mine.opId, 6);
    socket.broadcast(6, mine, 't1');
    await adding;
    await settle();
    // The server: p1 0, other 1 → then mine at 1 pushes other to 2 and p2 to 3.
    expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p1', 'id-1', 'other', 'p2']);
  });

  it('moves the view to the previous page when the page in view is deleted elsewhere', async () => {
    const r = rig();
    const socket = await ready(r);
    r.engine.goPage('p2');
    await settle();
    socket.broadcast(5, ops.deletePage('p2'), 't2');
    await settle();
    expect(r.engine.getState().viewPageId).toBe('p1');
    expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p1']);
  });

  it.each([
    // From p1 to p2, then on to p3: the first move refused must not pull the class back to p1.
    ['a later own move is still on its way', ['p2', 'p3'], null, 'p3'],
    // From p1 to p2 while someone deletes p1: the refused move cannot go back to a deleted page.
    ['the page it left was deleted meanwhile', ['p2'], 'p1', 'p2'],
  ] as const)('a refused page move stays on live pages when %s', async (_when, moves, deleted, expected) => {
    const r = rig();
    const socket = await ready(r);
    socket.broadcast(5, ops.addPage('p3', 2), 't2');
    await settle();
    for (const id of moves) r.engine.goPage(id);
    await settle();
    const first = socket.ops().find((op) => op.kind.case === 'setCurrentPage') as Op;
    if (deleted) socket.broadcast(6, ops.deletePage(deleted), 't2');
    await settle();
    socket.reject(first.opId, RejectReason.STALE);
    await settle();
    expect(r.engine.getState()).toMatchObject({ currentPageId: expected, viewPageId: expected });
  });

  it('stays on the neighbour when its deletion of the class\'s page is refused because another device deleted it first', async () => {
    const r = rig();
    const socket = await ready(r);
    const deleting = r.engine.deletePage('p1');
    await settle();
    expect(r.engine.getState()).toMatchObject({ currentPageId: 'p2', viewPageId: 'p2' });
    socket.broadcast(5, ops.deletePage('p1'), 't2');
    await settle();
    socket.reject(lastSent(socket).opId, RejectReason.UNKNOWN_PAGE);
    expect(await deleting).toBe(false);
    expect(r.engine.getState()).toMatchObject({ currentPageId: 'p2', viewPageId: 'p2' });
    expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p2']);
  });

  it('takes the page the server puts in place of its deleted class page when a page added meanwhile changed the order', async () => {
    const r = rig();
    const socket = await ready(r);
    void r.engine.deletePage('p1'); // p2 stands in for p1 for now
    await settle();
    const del = lastSent(socket);
    expect(r.engine.getState().currentPageId).toBe('p2');
    // Someone added p0 in front before the deletion landed: on the server p0 is p1's neighbour.
    socket.broadcast(5, ops.addPage('p0', 0), 't2');
    socket.ack(del.opId, 6);
    socket.broadcast(6, del, 't1');
    await settle();
    expect(r.engine.getState()).toMatchObject({ currentPageId: 'p0', viewPageId: 'p0' });
    expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p0', 'p2']);
  });

  it('says when a page fails to load, and buffers what arrives while it loads again', async () => {
    const r = rig({ failSnapshot: 2 }); // the first read and the one after the hello
    r.engine.bind();
    const socket = await r.connect();
    await settle();
    expect(r.engine.pageInfo('p1')?.load).toBe('error');
    let release!: () => void;
    r.gate.wait = new Promise((done) => (release = done));
    r.engine.retryPage();
    await settle();
    expect(r.engine.pageInfo('p1')?.load).toBe('loading');
    socket.broadcast(5, ops.addObject('p1', stroke('meanwhile')), 'other');
    await settle();
    expect(r.engine.page('p1')).toBeUndefined();
    r.gate.wait = null;
    release();
    await settle();
    expect(r.engine.pageInfo('p1')?.load).toBe('ready');
    expect([...r.engine.page('p1')!.objects.keys()]).toEqual(['meanwhile']);
    expect(r.engine.ownerOf('meanwhile')).toBe('other');
  });

  it('reports a clear acknowledged too late as failed, then says it landed', async () => {
    const r = rig({ objects: [stroke('a')] });
    const socket = await ready(r);
    const clearing = r.engine.clearPage('p1');
    await settle();
    const op = lastSent(socket);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await clearing).toBe(0);
    expect(r.engine.objectCount('p1')).toBe(1);
    // The server had taken it after all: its broadcast arrives as someone else's.
    socket.broadcast(5, op, 't1');
    await settle();
    expect(r.engine.objectCount('p1')).toBe(0);
    expect(r.engine.getState().clearsLanded).toBe(1);
    expect(r.notices.map((x) => x.key)).toContain('bCleared');
  });

  it('clears on acknowledgement, offers undo, and restores the kept objects', async () => {
    const r = rig({ objects: [stroke('a'), stroke('b')] });
    const socket = await ready(r);
    const clearing = r.engine.clearPage('p1');
    await settle();
    const op = lastSent(socket);
    expect(r.engine.objectCount('p1')).toBe(2); // not before the server took it
    // The acknowledgement names what the server removed.
    const canonical = ops.clearPage('p1');
    if (canonical.kind.case === 'clearPage') canonical.kind.value.objectIds = ['a', 'b'];
    socket.frame({ case: 'ack', value: { opId: op.opId, seq: 5n, canonical } });
    expect(await clearing).toBe(2);
    expect(r.engine.objectCount('p1')).toBe(0);
    expect(r.engine.getState().lastClear).toMatchObject({ pageId: 'p1', count: 2 });
    socket.broadcast(5, { ...canonical, opId: op.opId }, 't1');
    const restoring = r.engine.undoClear();
    await settle();
    expect(r.engine.objectCount('p1')).toBe(2);
    const restore = lastSent(socket);
    expect(restore.kind).toMatchObject({ case: 'restore', value: { clearSeq: 5n } });
    socket.ack(restore.opId, 6);
    socket.broadcast(6, restore, 't1');
    expect(await restoring).toBe(true);
    expect(r.engine.objectCount('p1')).toBe(2);
    expect(r.engine.getState().canUndo).toBe(false);
  });

  it('never brings back an own piece that erasing cut again when its echo arrives', async () => {
    const long = { ...stroke('s'), props: { ...stroke('s').props, points: [0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0] } };
    const r = rig({ objects: [long] });
    const socket = await ready(r);
    r.engine.setTool('eraser');
    r.engine.eraseAt(30, 0, 4); // with half the width (1): cuts s into [0..25] and [35..60]
    await vi.advanceTimersByTimeAsync(60);
    r.engine.eraseAt(50, 0, 4); // cuts the right piece again in the next batch: [35..45] and [55..60]
    r.engine.endErase();
    await settle();
    const sent = socket.ops();
    // Echo everything in order; the right piece's add must not come back.
    sent.forEach((op, i) => socket.broadcast(5 + i, op, 't1'));
    await settle();
    const points = [...r.engine.page('p1')!.objects.values()].map((o) => o.props.points);
    expect(points.sort((a, b) => (a[0] as number) - (b[0] as number))).toEqual([
      [0, 0, 10, 0, 20, 0, 25, 0],
      [35, 0, 40, 0, 45, 0],
      [55, 0, 60, 0],
    ]);
    // One undo entry for the drag gives the stroke back whole.
    r.engine.undoOnce();
    const back = [...r.engine.page('p1')!.objects.values()].map((o) => o.props.points);
    expect(back).toEqual([long.props.points]);
  });

  it.each([
    ['before the cut is sent', false],
    ['after the cut is sent', true],
  ])('takes back a refused stroke that was erased %s, and its refused delete does not bring it back', async (_when, flushFirst) => {
    const r = rig({ isTeacher: false, viewer: 's1' });
    const socket = await ready(r);
    r.engine.beginStroke(0, 0);
    for (let x = 10; x <= 60; x += 10) r.engine.moveStroke(x, 0);
    r.engine.endStroke();
    await settle();
    const add = lastSent(socket);
    r.engine.setTool('eraser');
    r.engine.eraseAt(30, 0, 4); // cuts the pending stroke into two pieces
    if (flushFirst) r.engine.endErase();
    await settle();
    // The server judged the stroke first: refused; then the cut that named it.
    socket.reject(add.opId, RejectReason.WRONG_PAGE);
    await settle();
    r.engine.endErase();
    await settle();
    const cut = socket.ops().filter((op) => op.opId !== add.opId);
    expect(cut.map((op) => op.kind.case)).toEqual(['delete', 'addObject', 'addObject']);
    for (const op of cut) socket.reject(op.opId, op.kind.case === 'delete' ? RejectReason.UNKNOWN_OBJECT : RejectReason.WRONG_PAGE);
    await settle();
    expect([...r.engine.page('p1')!.objects.keys()]).toEqual([]);
  });

  it('coalesces counter changes of the sync while online', async () => {
    const r = rig();
    const socket = await ready(r);
    const seen: number[] = [];
    r.engine.subscribe(() => seen.push(r.engine.getState().rev));
    for (let i = 0; i < 20; i++) socket.broadcast(5 + i, ops.delete('p2', `x${i}`), 'other');
    await settle();
    expect(seen.length).toBeLessThanOrEqual(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.engine.getState().sync.lastSeq).toBe(24);
  });

  it('withdraws a waiting edit at its time limit and reverts it', async () => {
    const r = rig();
    const socket = await ready(r);
    const waiting = r.engine.setPermission(['s1', 's2'], false);
    await settle();
    expect(r.engine.getState().perm.writers).toEqual(['s1', 's2']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await waiting).toEqual({ ok: false, reason: 'ACK_TIMEOUT' });
    expect(r.engine.getState().perm.writers).toEqual([]);
    expect(socket.ops().length).toBeGreaterThanOrEqual(1);
  });

  it('undoes and redoes an own stroke through new ids', async () => {
    const r = rig();
    const socket = await ready(r);
    r.engine.beginStroke(10, 10);
    r.engine.moveStroke(50, 50);
    r.engine.endStroke();
    r.engine.undoOnce();
    expect(r.engine.objectCount('p1')).toBe(0);
    r.engine.redoOnce();
    expect([...r.engine.page('p1')!.objects.keys()]).toEqual(['id-2']);
    await settle();
    expect(socket.ops().map((o) => o.kind.case)).toEqual(['addObject', 'delete', 'addObject']);
    expect(r.engine.getState()).toMatchObject({ canUndo: true, canRedo: false });
  });

  describe('refusals of every reason the engine handles', () => {
    const cases: [string, RejectReason, boolean, string | null, Partial<{ closed: boolean; canWrite: boolean }>][] = [
      ['object deleted', RejectReason.OBJECT_DELETED, true, 'bObjDeleted', {}],
      // No clear of the page known, and the connection came up moments ago: blamed on the outage.
      ['page cleared', RejectReason.PAGE_CHANGED, true, 'bPageLost', {}],
      ['page gone', RejectReason.UNKNOWN_PAGE, true, 'bPageGone', {}],
      ['board closed', RejectReason.BOARD_CLOSED, true, 'bClosed', { closed: true, canWrite: false }],
      ['group ended', RejectReason.GROUP_ENDED, true, null, { canWrite: false }],
      ['page limit', RejectReason.PAGE_LIMIT, true, 'bPageLimit', {}],
      ['restore too late', RejectReason.UNDO_EXPIRED, true, 'bClearUndoExpired', {}],
      ['stale', RejectReason.STALE, true, null, {}],
      ['too large', RejectReason.OP_TOO_LARGE, true, null, {}],
      ['formula refused', RejectReason.MATH_INVALID, true, null, {}],
      ['student without permission', RejectReason.NO_PERMISSION, false, 'bRevokedLost', {}],
    ];
    it.each(cases)('%s: the stroke is taken back and the notice said', async (_n, reason, teacher, key, after) => {
      const r = rig(teacher ? {} : { isTeacher: false, viewer: 's1' });
      const socket = await ready(r);
      r.engine.beginStroke(10, 10);
      r.engine.moveStroke(80, 80);
      r.engine.endStroke();
      await settle();
      socket.reject(lastSent(socket).opId, reason);
      await settle();
      await vi.advanceTimersByTimeAsync(1500);
      expect(r.engine.objectCount('p1')).toBe(0);
      expect(r.notices.map((x) => x.key)).toEqual(key === null ? [] : [key]);
      expect(r.engine.getState()).toMatchObject(after);
      // Still consistent: the next committed op of someone else applies normally.
      socket.broadcast(5, ops.addObject('p1', stroke('next')), 'other');
      await settle();
      expect([...r.engine.page('p1')!.objects.keys()]).toEqual(['next']);
    });

    it('a refused page deletion brings the page back and says the board needs a page', async () => {
      const r = rig();
      const socket = await ready(r);
      const deleting = r.engine.deletePage('p2');
      await settle();
      expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p1']);
      socket.reject(lastSent(socket).opId, RejectReason.PAGE_LIMIT);
      expect(await deleting).toBe(false);
      expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p1', 'p2']);
      expect(r.notices.map((x) => x.key)).toEqual(['bOnePage']);
    });
  });

  it('shows another staff member who changed the permissions for 5 s', async () => {
    const r = rig();
    const socket = await ready(r);
    socket.broadcast(5, ops.setPermission(['s1', 's2'], false), 't2');
    await settle();
    expect(r.engine.getState().perm.writers).toEqual(['s1', 's2']);
    expect(r.engine.getState().permEditor).toMatchObject({ uid: 't2' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.engine.getState().permEditor).toBeNull();
  });

  it('pastes text as one new box, selected, that one undo removes', async () => {
    const r = rig();
    await ready(r);
    expect(r.engine.pasteText('  hai\r\nba  ')).toBe(true);
    const [box] = [...r.engine.page('p1')!.objects.values()];
    expect(box).toMatchObject({ type: ObjectType.TEXT, props: { text: 'hai\nba', fontSize: 30 } });
    expect(r.engine.getState().selection).toEqual([box!.id]);
    r.engine.undoOnce();
    expect(r.engine.objectCount('p1')).toBe(0);
  });

  it('tells a student who loses write access with three strokes queued once, counting the strokes', async () => {
    const r = rig({ isTeacher: false, viewer: 's1' });
    const socket = await ready(r);
    for (const x of [10, 200, 400]) {
      r.engine.beginStroke(x, 10);
      r.engine.moveStroke(x + 50, 60);
      r.engine.endStroke();
    }
    await settle();
    socket.frame({ case: 'permChanged', value: { perm: { writers: [], version: 2n }, canWrite: false } });
    await settle();
    expect(r.engine.getState().canWrite).toBe(false);
    for (const op of socket.ops()) socket.reject(op.opId, RejectReason.NO_PERMISSION);
    await settle();
    await vi.advanceTimersByTimeAsync(1500);
    expect(r.notices.map((x) => [x.key, x.vars?.count])).toEqual([['bRevokedLost', 3]]);
    // Touching the board 3 s later says nothing more; 10 s later it says so once.
    await vi.advanceTimersByTimeAsync(1500);
    r.engine.tapReadonly();
    expect(r.notices).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(7000);
    r.engine.tapReadonly();
    r.engine.tapReadonly();
    expect(r.notices.map((x) => x.key)).toEqual(['bRevokedLost', 'bRevoked']);
  });

  it('gathers late strokes per student into one notice naming the pages', async () => {
    const r = rig();
    const socket = await ready(r);
    await r.engine.loadPage('p2');
    socket.broadcast(5, ops.addObject('p1', { ...stroke('a1'), groupId: 'g' }), 's1', true);
    socket.broadcast(6, ops.addObject('p1', { ...stroke('a2'), groupId: 'g' }), 's1', true);
    socket.broadcast(7, ops.addObject('p2', stroke('b')), 's1', true);
    socket.broadcast(8, ops.addObject('p2', stroke('c')), 's2', false);
    await settle();
    await vi.advanceTimersByTimeAsync(700);
    expect(r.notices.map((x) => [x.key, x.vars])).toEqual([['bLate', { name: 's1', count: 2, pages: '1–2', uid: 's1' }]]);
  });

  it('follows the class to a page that a reconnect names before the catch-up brings its op', async () => {
    const r = rig();
    const socket = await ready(r);
    socket.drop();
    await settle();
    r.log.push({ seq: 5, op: ops.addPage('p3', 2), uid: 't2' }, { seq: 6, op: ops.setCurrentPage('p3'), uid: 't2' });
    await vi.advanceTimersByTimeAsync(2000);
    const again = r.sockets.last();
    again.accept();
    again.helloOk({ headSeq: 6n, currentPageId: 'p3', canWrite: true, isTeacher: true });
    await settle();
    expect(r.engine.getState().pages.map((p) => p.id)).toEqual(['p1', 'p2', 'p3']);
    expect(r.engine.getState()).toMatchObject({ currentPageId: 'p3', viewPageId: 'p3' });
  });

  it('turns pages with the paging keys for staff only', async () => {
    const staff = rig();
    await ready(staff);
    const seen: string[] = [];
    for (const key of ['ArrowRight', 'PageUp', ' ', 'ArrowDown', 'ArrowLeft']) {
      expect(staff.engine.pageKey(key)).toBe(true);
      seen.push(staff.engine.getState().viewPageId);
    }
    expect(seen).toEqual(['p2', 'p1', 'p2', 'p2', 'p1']);
    expect(staff.engine.pageKey('Enter')).toBe(false);
    const student = rig({ isTeacher: false, viewer: 's1' });
    await ready(student);
    expect(student.engine.pageKey('ArrowRight')).toBe(false);
    expect(student.engine.getState().viewPageId).toBe('p1');
  });

  it('keeps the fit view without a board core, a screen pixel covering the surface\'s scale', async () => {
    const r = rig();
    expect(r.engine.display).toEqual({ x: 0, y: 0, zoom: 1 });
    r.engine.setPixelScale(2.5);
    r.engine.setPixelScale(Number.NaN);
    r.engine.setPixelScale(0);
    expect(r.engine.unitsPerPx).toBe(2.5);
  });

  describe('pages of group boards and of students\' work', () => {
    it('turns a group board\'s pages locally until the group presents, then sends and follows turns, the later one winning', async () => {
      const r = rig({ group: true, isTeacher: false, viewer: 's1' });
      const socket = await ready(r);
      const view = () => r.engine.getState().viewPageId;
      const sent = socket.ops().length;
      r.engine.goPage('p2');
      socket.broadcast(5, ops.setCurrentPage('p1'), 's2');
      await settle();
      expect(view()).toBe('p2');
      expect(socket.ops()).toHaveLength(sent);

      r.engine.setPresenting(true);
      r.engine.goPage('p1');
      const mine = lastSent(socket);
      expect(mine.kind).toMatchObject({ case: 'setCurrentPage', value: { pageId: 'p1' } });
      // Someone else's turn committed before ours: held back, and ours wins when it lands.
      socket.broadcast(6, ops.setCurrentPage('p2'), 's2');
      await settle();
      expect(view()).toBe('p1');
      socket.ack(mine.opId, 7);
      socket.broadcast(7, mine, 's1');
      await settle();
      expect(view()).toBe('p1');
      // A later turn of someone else is followed.
      socket.broadcast(8, ops.setCurrentPage('p2'), 's2');
      await settle();
      expect(r.engine.getState()).toMatchObject({ currentPageId: 'p2', viewPageId: 'p2' });
    });

    it('keeps a viewer of a shown work on the page the showcase names, and follows the student again after', async () => {
      const r = rig({ workspace: { owner: false }, perm: { ...NO_PERM, ownerUid: 's1', showcase: true } });
      const socket = await ready(r);
      const view = () => r.engine.getState().viewPageId;
      socket.broadcast(5, ops.setCurrentPage('p2'), 's1');
      await settle();
      expect(view()).toBe('p2');
      // The showcase names the page the student is on; the student then turns on.
      r.engine.showPage('p2');
      socket.broadcast(6, ops.addPage('p3', 2), 's1');
      socket.broadcast(7, ops.setCurrentPage('p3'), 's1');
      await settle();
      expect(r.engine.getState()).toMatchObject({ currentPageId: 'p3', viewPageId: 'p2' });
      r.engine.showPage('');
      expect(view()).toBe('p3');
      socket.broadcast(8, ops.setCurrentPage('p1'), 's1');
      await settle();
      expect(view()).toBe('p1');
    });

    it('locks a page its owner reported done, says so once per report, and opens it when the report is taken back', async () => {
      const r = rig({ workspace: { owner: true }, isTeacher: false, viewer: 's1', perm: { ...NO_PERM, ownerUid: 's1' }, p2: { assigned: true, broadcastId: 'r1' } });
      await ready(r);
      r.engine.goPage('p2');
      await settle();
      expect(r.engine.beginStroke(10, 10)).toBe(true);
      r.engine.moveStroke(60, 60);
      expect(r.engine.setWorkDone('p1', true)).toBe(false); // not an assignment
      expect(r.engine.setWorkDone('p2', true)).toBe(true);
      expect(r.engine.objectCount('p2')).toBe(1); // the stroke in progress was kept
      expect(r.engine.pageInfo('p2')?.doneAtMs).toBeDefined();
      expect(r.engine.beginStroke(10, 10)).toBe(false);
      expect(r.engine.beginStroke(20, 20)).toBe(false);
      expect(r.notices.filter((x) => x.key === 'wsDoneLocked')).toHaveLength(1);
      r.engine.setWorkDone('p2', false);
      expect(r.engine.pageInfo('p2')?.doneAtMs).toBeUndefined();
      expect(r.engine.beginStroke(10, 10)).toBe(true);
    });

    it.each([
      { board: 'a shown work', workspace: { owner: false }, authors: ['t1', 't2'], left: ['mine'] },
      { board: 'the class board', workspace: undefined, authors: ['t1', 't2'], left: ['mine'] },
    ])('takes the corrections off $board and leaves the student\'s ink', async ({ workspace, authors, left }) => {
      const r = rig({
        ...(workspace ? { workspace } : {}),
        perm: { ...NO_PERM, ownerUid: workspace ? 's1' : undefined, showcase: workspace ? true : undefined },
        objects: [stroke('mine'), stroke('fix1'), stroke('fix2')],
        uids: { mine: 's1', fix1: 't1', fix2: 't2' },
      });
      const socket = await ready(r);
      const clearing = r.engine.clearCorrections();
      await settle();
      const op = lastSent(socket);
      expect(op.kind).toMatchObject({ case: 'clearPage', value: { authors } });
      const canonical = { ...op, kind: { case: 'clearPage' as const, value: { ...(op.kind.value as object), objectIds: ['fix1', 'fix2'] } } } as Op;
      socket.frame({ case: 'ack', value: { opId: op.opId, seq: 5n, canonical } });
      expect(await clearing).toBe(2);
      expect([...r.engine.page('p1')!.objects.keys()]).toEqual(left);
    });

    it('sends nothing when a page has no corrections', async () => {
      const r = rig({ objects: [stroke('mine')], uids: { mine: 's1' } });
      const socket = await ready(r);
      const sent = socket.ops().length;
      expect(await r.engine.clearCorrections()).toBe(0);
      expect(socket.ops()).toHaveLength(sent);
    });
  });
});
