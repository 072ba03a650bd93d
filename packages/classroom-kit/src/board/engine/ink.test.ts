// Ink through the engine: strokes drawn on a board over a fake server socket, with the real board
// core (or none), checked by what goes out on the socket and what the page holds.
import { create, toBinary, type MessageInitShape } from '@bufbuild/protobuf';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { WASM_BYTES_BASE64 } from '../../gen/board_core_wasm';
import { WASM_BYTES_BASE64 as TEST_WASM } from '../../gen/board_core_test_wasm';
import { BoardCore } from '../core/bridge';
import { base64Bytes, type CoreRuntime, runtimeFrom } from '../core/load';
import { INK_DEFAULTS, type InkConfig } from '../inkSettings';
import { ops } from '../model/opBuilders';
import { NO_PERM, type BObject, type BoardInit, type Tool } from '../model/types';
import { decodePoints, encodePoints } from '../model/wireUnits';
import { toProtoObject } from '../model/wireProps';
import { inkForPiece, installPenCore, penInk } from '../pen';
import { settle, syncHarness } from '../sync/testing/syncHarness';
import type { FakeSyncSocket } from '../sync/testing/fakeSyncSocket';
import { GetOpsResponseSchema, ObjectType, PageSnapshotSchema, type Laser, type Pointer, type Spotlight, type StrokeProgress, type StrokeProgressSchema } from '../wire';
import { BoardEngine } from './boardEngine';

let core: CoreRuntime;
let trapCore: CoreRuntime;
const TEST_TRAP = 250;
const SMOOTH_OFF: InkConfig = { ...INK_DEFAULTS, on: false };

beforeAll(async () => {
  core = (await runtimeFrom(base64Bytes(WASM_BYTES_BASE64))) as CoreRuntime;
  trapCore = (await runtimeFrom(base64Bytes(TEST_WASM), () => {})) as CoreRuntime;
});

interface RigOptions {
  core?: CoreRuntime | null;
  coreLive?: boolean;
  ink?: InkConfig;
  isTeacher?: boolean;
  viewer?: string;
  objects?: BObject[];
  uids?: Record<string, string>;
  group?: boolean;
  tool?: Tool;
}

async function rig(o: RigOptions = {}) {
  const runtime = o.core === undefined ? core : o.core;
  installPenCore(runtime);
  const h = syncHarness({
    headSeq: 4,
    fetchSnapshot: async (pageId) =>
      toBinary(
        PageSnapshotSchema,
        create(PageSnapshotSchema, { pageId, seq: 4n, objects: (pageId === 'p1' ? (o.objects ?? []) : []).map((x) => ({ ...toProtoObject(x), uid: o.uids?.[x.id] ?? 'author' })) }),
      ),
    fetchOps: async () => toBinary(GetOpsResponseSchema, create(GetOpsResponseSchema, { ops: [] })),
  });
  const viewer = o.viewer ?? (o.isTeacher === false ? 's1' : 't1');
  const init: BoardInit = {
    id: 'b1',
    pages: [
      { id: 'p1', idx: 0, deleted: false },
      { id: 'p2', idx: 1, deleted: false },
    ],
    serverNow: 0,
    currentPageId: 'p1',
    perm: o.isTeacher === false ? { ...NO_PERM, writers: [viewer] } : NO_PERM,
    closed: false,
  };
  let n = 0;
  const notices: string[] = [];
  const engine = new BoardEngine({
    sync: h.sync,
    viewer: { id: viewer, isTeacher: o.isTeacher ?? true },
    initial: init,
    newId: () => `id-${++n}`,
    now: () => Date.now(),
    mono: () => Date.now(),
    core: runtime,
    coreLive: o.coreLive ?? false,
    ink: o.ink ?? SMOOTH_OFF,
    onNotice: (x) => notices.push(x.key),
    ...(o.group ? { group: true } : {}),
  });
  engine.bind();
  const socket = (await h.connect()) as FakeSyncSocket;
  await settle();
  if (o.tool) engine.setTool(o.tool);
  return { engine, socket, notices, sync: h.sync };
}

/** Transient frames of one kind the engine sent. */
function sentOf<K extends 'strokeProgress' | 'laser' | 'spotlight' | 'pointer'>(socket: FakeSyncSocket, kind: K) {
  type V = { strokeProgress: StrokeProgress; laser: Laser; spotlight: Spotlight; pointer: Pointer }[K];
  return socket.sent.flatMap((f) => (f.kind.case === kind ? [f.kind.value as V] : []));
}

/** Objects added by the ops the engine sent. */
const addedObjects = (socket: FakeSyncSocket) => socket.ops().flatMap((op) => (op.kind.case === 'addObject' && op.kind.value.object ? [op.kind.value.object] : []));

/** Draws a pen stroke: one sample every `dt` ms, `step` units apart. */
function drawLine(engine: BoardEngine, n: number, { x0 = 100, y = 200, step = 2, dt = 4, finger = false, pressure = 1 } = {}) {
  const t0 = Date.now();
  expect(engine.beginStroke(x0, y, pressure, finger, { grid: 0, t: t0 })).toBe(true);
  for (let i = 1; i < n; i++) {
    vi.advanceTimersByTime(dt);
    engine.moveStrokeBatch([x0 + i * step, y, t0 + i * dt], {});
  }
}

describe('the stroke builder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends a stroke live in frames at most 16 ms apart and commits it with the core ink of its points and times', async () => {
    const { engine, socket } = await rig();
    const t0 = Date.now();
    drawLine(engine, 20);
    vi.advanceTimersByTime(16);
    engine.endStroke();
    const frames = sentOf(socket, 'strokeProgress');
    expect(frames.length).toBeGreaterThan(2);
    expect(frames.length).toBeLessThan(10);
    expect(frames[0]!.style).toMatchObject({ color: 'black', size: 2 });
    expect(frames.slice(1).every((f) => f.style === undefined)).toBe(true);
    expect(frames.map((f) => f.end)).toEqual([...frames.slice(1).map(() => false), true]);
    const live = frames.flatMap((f) => decodePoints(f.points));
    const [obj] = addedObjects(socket);
    expect(obj?.id).toBe(frames[0]!.strokeId);
    const stored = engine.page('p1')!.objects.get(obj!.id)!;
    expect(live).toEqual(stored.props.points);
    expect(stored.props.points).toHaveLength(40);
    expect(stored.props.brush).toBe(2);
    const times = Array.from({ length: 20 }, (_, i) => t0 + i * 4);
    expect(Array.from(stored.props.ink!)).toEqual(Array.from(penInk(stored.props.points, times, true)!));
  });

  it('stores a click as two points half a unit apart with times t and t + 50', async () => {
    const { engine } = await rig();
    engine.beginStroke(300, 300, 1, false, { grid: 0, t: 5000 });
    engine.endStroke();
    const [o] = [...engine.page('p1')!.objects.values()];
    expect(o!.props.points).toEqual([300, 300, 300.5, 300]);
    expect(Array.from(o!.props.ink!)).toEqual(Array.from(penInk([300, 300, 300.5, 300], [5000, 5050], true)!));
  });

  it('cuts a stroke of 1,500 points into 600, 600 and 302 with joined ink, one group and one undo', async () => {
    const { engine, socket } = await rig();
    drawLine(engine, 1500, { x0: 10, step: 1, dt: 1 });
    engine.endStroke();
    const pieces = addedObjects(socket);
    expect(pieces.map((p) => p.props!.points.length / 2)).toEqual([600, 600, 302]);
    expect(new Set(pieces.map((p) => p.groupId))).toEqual(new Set([pieces[0]!.id]));
    const objs = pieces.map((p) => engine.page('p1')!.objects.get(p.id)!);
    for (let k = 1; k < 3; k++) expect(objs[k]!.props.points.slice(0, 2)).toEqual(objs[k - 1]!.props.points.slice(-2));
    const whole = penInk(objs.flatMap((o, k) => (k === 0 ? o.props.points : o.props.points.slice(2))), null, true);
    expect(whole).not.toBeNull();
    const joinedInk = objs.flatMap((o, k) => Array.from(o.props.ink!).slice(k === 0 ? 0 : 1));
    expect(joinedInk).toHaveLength(1500);
    expect(objs.every((o) => o.props.ink!.length === o.props.points.length / 2)).toBe(true);
    engine.undoOnce();
    expect(engine.page('p1')!.objects.size).toBe(0);
  });

  it('sends nothing of a finger stroke for 120 ms: an abort leaves no trace, a stroke that goes on sends its backlog at once', async () => {
    const { engine, socket } = await rig();
    drawLine(engine, 20, { finger: true, dt: 5 });
    engine.abortStroke();
    vi.advanceTimersByTime(500);
    expect(sentOf(socket, 'strokeProgress')).toEqual([]);
    expect(socket.ops()).toEqual([]);

    drawLine(engine, 20, { finger: true, dt: 5 });
    expect(sentOf(socket, 'strokeProgress')).toEqual([]);
    vi.advanceTimersByTime(30);
    const [first] = sentOf(socket, 'strokeProgress');
    expect(decodePoints(first!.points)).toHaveLength(40);
  });

  it.each([
    // tool, size, pressure scale → stored size
    ['pen', 2, 1.3, 3],
    ['pen', 2, 0.76, 2],
    ['pen', 8, 0.7, 6],
    ['pen', 2, Number.NaN, 2],
    ['highlight', 2, 1.3, 18],
  ] as const)('takes the width of a %s of size %i at pressure %f once: %i', async (tool, size, pressure, want) => {
    const { engine } = await rig({ tool });
    engine.setSize(size);
    engine.beginStroke(100, 100, pressure, false, { t: 0 });
    engine.moveStrokeBatch([150, 100, 5, 200, 100, 10], {});
    engine.endStroke();
    expect([...engine.page('p1')!.objects.values()][0]!.props.size).toBe(want);
  });

  it.each([
    ['100 right and 17 down ends level', 100, 17, [100, 100, 200, 100]],
    ['100 right and 19 down ends at the pointer', 100, 19, [100, 100, 200, 119]],
    ['3 units stores nothing', 3, 0, null],
  ] as const)('highlighter dragged %s', async (_name, dx, dy, want) => {
    const { engine } = await rig({ tool: 'highlight' });
    engine.beginStroke(100, 100, 1, false, { t: 0 });
    engine.moveStrokeBatch([100 + dx / 2, 100, 2, 100 + dx, 100 + dy, 4], {});
    engine.endStroke();
    const objs = [...engine.page('p1')!.objects.values()];
    expect(objs.length ? objs[0]!.props.points : null).toEqual(want);
  });

  it('stores strokes without ink when the board has no core', async () => {
    const { engine } = await rig({ core: null });
    drawLine(engine, 5);
    engine.endStroke();
    const [o] = [...engine.page('p1')!.objects.values()];
    expect(o!.props.points).toHaveLength(10);
    expect(o!.props.brush).toBeUndefined();
    expect(o!.props.ink).toBeUndefined();
  });

  it('survives absurd coordinates, NaN, out-of-order times and 10,000 samples in one event with every op on the page and in the wire range', async () => {
    const { engine, socket } = await rig();
    expect(engine.beginStroke(Number.NaN, 5, Number.NaN, false, { t: 0 })).toBe(false);
    engine.beginStroke(-1e9, 1e9, Number.NaN, false, { t: Number.NaN });
    const xyt: number[] = [];
    for (let i = 0; i < 10_000; i++) {
      const weird = i % 97 === 0;
      xyt.push(weird ? Number.NaN : (i * 37) % 3000 - 700, weird ? 1e300 : (i * 53) % 2000 - 500, i % 5 === 0 ? 10_000 - i : i);
    }
    engine.moveStrokeBatch(xyt, {});
    engine.moveStroke(Infinity, -Infinity);
    vi.advanceTimersByTime(20);
    engine.endStroke();
    const frames = sentOf(socket, 'strokeProgress');
    const pieces = addedObjects(socket);
    expect(pieces.length).toBeGreaterThan(1);
    const coords = [...frames.flatMap((f) => f.points), ...pieces.flatMap((p) => p.props!.points)];
    expect(coords.every((v) => Number.isInteger(v) && Math.abs(v) <= 2 ** 31 - 1)).toBe(true);
    for (const p of pieces) {
      const pts = decodePoints(p.props!.points);
      for (let i = 0; i < pts.length; i += 2) {
        expect(pts[i]).toBeGreaterThanOrEqual(0);
        expect(pts[i]).toBeLessThanOrEqual(1600);
        expect(pts[i + 1]).toBeGreaterThanOrEqual(0);
        expect(pts[i + 1]).toBeLessThanOrEqual(900);
      }
      expect(p.props!.ink.length).toBe(pts.length / 2);
    }
  });

  it('commits a stroke still open when the next one begins, and on a page turn', async () => {
    const { engine, socket } = await rig();
    drawLine(engine, 3);
    drawLine(engine, 3, { y: 400 });
    engine.goPage('p2');
    await settle();
    expect(addedObjects(socket).map((o) => o.id)).toEqual(['id-1', 'id-2']);
  });
});

describe('the core live path', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends the core\'s frames with numbers, times and the style in each, and commits once', async () => {
    const { engine, socket } = await rig({ coreLive: true });
    drawLine(engine, 30, { dt: 4, step: 3 });
    vi.advanceTimersByTime(40);
    engine.endStroke();
    const frames = sentOf(socket, 'strokeProgress');
    expect(frames.length).toBeGreaterThan(2);
    expect(frames.map((f) => f.frame)).toEqual(frames.map((_, i) => i));
    expect(frames.every((f) => f.style?.color === 'black' && f.brush === 1)).toBe(true);
    expect(frames.at(-1)!.end).toBe(true);
    const sentPoints = frames.reduce((n, f) => n + f.points.length / 2, 0);
    expect(sentPoints).toBe(frames.reduce((n, f) => n + f.tMs.length, 0));
    expect(addedObjects(socket)).toHaveLength(1);
  });

  it('goes on by the built-in path after a core fault mid-stroke: one stroke, and the receiver sees it whole', async () => {
    const a = await rig({ core: trapCore, coreLive: true });
    drawLine(a.engine, 10, { dt: 5, step: 3 });
    vi.advanceTimersByTime(25);
    expect(new BoardCore(trapCore).call(TEST_TRAP, null, () => true)).toBeNull();
    const t0 = Date.now();
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(5);
      a.engine.moveStrokeBatch([130 + 3 * i, 200, t0 + 5 * i], {});
    }
    a.engine.endStroke();
    const frames = sentOf(a.socket, 'strokeProgress');
    expect(frames.some((f) => f.frame > 0)).toBe(true);
    expect(frames.at(-1)!.end).toBe(true);
    const [stroke] = addedObjects(a.socket);
    expect(addedObjects(a.socket)).toHaveLength(1);

    const b = await rig({ core: null, viewer: 't2' });
    for (const f of frames) b.socket.frame({ case: 'strokeProgress', value: { ...f, uid: 't1' } });
    const [ghost] = b.engine.liveStrokes();
    const committed = decodePoints(stroke!.props!.points);
    expect(ghost!.props.points).toEqual(committed);
  });

  it('forgets ghosts and has the core report them again after a rebuild', async () => {
    const b = await rig({ core: trapCore, coreLive: true, viewer: 't2' });
    const frame = (frameNo: number, pts: number[]) =>
      b.socket.frame({
        case: 'strokeProgress',
        value: { strokeId: 'g1', pageId: 'p1', uid: 'u9', type: ObjectType.STROKE, frame: frameNo, points: encodePoints(pts), tMs: pts.filter((_, i) => i % 2 === 0).map((_, i) => frameNo * 20 + i * 10), sentMs: BigInt(Date.now()), style: { color: 'red', size: 4 }, brush: 1 },
      });
    frame(0, [10, 10, 20, 10]);
    await vi.advanceTimersByTimeAsync(400);
    expect(b.engine.liveStrokes().map((s) => s.id)).toEqual(['g1']);
    expect(b.engine.getState().writingUids).toEqual(['u9']);
    new BoardCore(trapCore).call(TEST_TRAP, null, () => true);
    frame(1, [30, 10]);
    await vi.advanceTimersByTimeAsync(400);
    // The rebuilt core knew nothing of g1: what shows now came after the rebuild.
    expect(b.engine.liveStrokes().every((s) => s.props.points.length <= 2)).toBe(true);
  });
});

describe('the smooth pen', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('takes a stair-stepped mouse stroke through the conditioner and commits its settled stroke', async () => {
    const { engine, socket } = await rig({ ink: INK_DEFAULTS });
    engine.setPixelScale(1);
    const t0 = Date.now();
    engine.beginStroke(100, 100, 1, false, { grid: 1, t: t0 });
    // A shallow diagonal on whole pixels: 1 up every 4 across.
    const xyt: number[] = [];
    for (let i = 1; i <= 80; i++) xyt.push(100 + i, 100 + Math.floor(i / 4), t0 + i * 4);
    for (let i = 0; i < xyt.length; i += 12) {
      vi.advanceTimersByTime(16);
      engine.moveStrokeBatch(xyt.slice(i, i + 12), {});
    }
    expect(engine.ownStroke?.props.brush).toBe(2);
    vi.advanceTimersByTime(100);
    engine.endStroke();
    expect(engine.inkStats).toHaveLength(1);
    const [o] = addedObjects(socket);
    const pts = decodePoints(o!.props!.points);
    const live = sentOf(socket, 'strokeProgress').flatMap((f) => decodePoints(f.points));
    expect(pts.length).toBe(live.length);
    // Settled points lie off the pixel grid somewhere: the stairs were smoothed.
    expect(pts.some((v) => !Number.isInteger(v))).toBe(true);
  });

  it('leaves pen and finger strokes and strokes of an off switch alone', async () => {
    for (const [grid, ink] of [
      [0, INK_DEFAULTS],
      [1, SMOOTH_OFF],
    ] as const) {
      const { engine } = await rig({ ink });
      engine.beginStroke(100, 100, 1, false, { grid, t: 0 });
      engine.moveStrokeBatch([101, 100, 4, 102, 101, 8], {});
      engine.endStroke();
      expect(engine.inkStats).toHaveLength(0);
      expect([...engine.page('p1')!.objects.values()][0]!.props.points).toEqual([100, 100, 101, 100, 102, 101]);
    }
  });
});

describe('the partial eraser', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const inked = (id: string, y = 100, extra: Partial<BObject['props']> = {}): BObject => {
    const points = Array.from({ length: 21 }, (_, i) => [100 + 10 * i, y]).flat();
    return { id, type: ObjectType.STROKE, groupId: '', zKey: `k${id}`, props: { color: 'black', size: 2, points, brush: 2, ink: penInk(points, null, true)!, ...extra } };
  };

  it('cuts an inked stroke into pieces ending on the circle, each re-inked from the original', async () => {
    const s = inked('s');
    const { engine, socket } = await rig({ objects: [s], tool: 'eraser' });
    expect(engine.eraseAt(200, 100, 10)).toBe('erased');
    engine.endErase();
    const pieces = [...engine.page('p1')!.objects.values()].sort((a, b) => a.props.points[0]! - b.props.points[0]!);
    expect(pieces.map((p) => [p.props.points.at(-2), p.props.points[0]])).toEqual([
      [189, 100],
      [300, 211],
    ]);
    for (const p of pieces) expect(Array.from(p.props.ink!)).toEqual(Array.from(inkForPiece(s.props.points, s.props.ink!, p.props.points)!));
    expect(socket.ops().map((op) => op.kind.case)).toEqual(['delete', 'addObject', 'addObject']);
    engine.undoOnce();
    expect([...engine.page('p1')!.objects.values()].map((o) => o.props.points)).toEqual([s.props.points]);
  });

  it.each([
    ['a miss', () => inked('s'), {}, 200, 150, 'none'],
    ['a pinned stroke', () => inked('s', 100, { locked: true }), {}, 200, 100, 'none'],
    ['a student on the teacher\'s ink', () => inked('s'), { isTeacher: false }, 200, 100, 'notYours'],
  ] as const)('%s: nothing is sent', async (_name, make, who, x, y, result) => {
    const { engine, socket } = await rig({ objects: [make()], tool: 'eraser', ...who });
    expect(engine.eraseAt(x, y, 10)).toBe(result);
    engine.endErase();
    expect(socket.ops()).toEqual([]);
    expect(engine.page('p1')!.objects.size).toBe(1);
  });

  it('erases a shape under the eraser whole when no ink was cut', async () => {
    const rect: BObject = { id: 'r', type: ObjectType.RECT, groupId: '', zKey: 'k', props: { color: 'red', size: 2, points: [], box: { x: 100, y: 100, w: 50, h: 50 } } };
    const { engine, socket } = await rig({ objects: [rect], tool: 'eraser' });
    expect(engine.eraseAt(103, 120, 10)).toBe('erased');
    expect(socket.ops().map((op) => op.kind.case)).toEqual(['delete']);
    expect(engine.page('p1')!.objects.size).toBe(0);
  });
});

describe('other people\'s live strokes', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const progress = (socket: FakeSyncSocket, f: MessageInitShape<typeof StrokeProgressSchema> & { strokeId: string }) =>
    socket.frame({ case: 'strokeProgress', value: { pageId: 'p1', uid: 'u2', type: ObjectType.STROKE, ...f } });

  it('builds a ghost from frames, gives it way to the committed object and drops late frames', async () => {
    const { engine, socket } = await rig({ core: null });
    progress(socket, { strokeId: 's9', points: encodePoints([10, 10, 20, 10]), style: { color: 'red', size: 4 } });
    progress(socket, { strokeId: 's9', points: encodePoints([30, 12]) });
    const [ghost] = engine.liveStrokes();
    expect(ghost).toMatchObject({ uid: 'u2', props: { color: 'red', size: 4, brush: 2, points: [10, 10, 20, 10, 30, 12] } });
    expect(engine.getState().writingUids).toEqual(['u2']);
    expect(engine.cursors()).toEqual([{ uid: 'u2', x: 30, y: 12, color: 'red', stale: false, name: null }]);
    const o: BObject = { id: 's9', type: ObjectType.STROKE, groupId: '', zKey: 'z', props: { color: 'red', size: 4, points: [10, 10, 20, 10, 30, 12] } };
    socket.broadcast(5, ops.addObject('p1', o), 'u2');
    await settle();
    expect(engine.liveStrokes()).toEqual([]);
    progress(socket, { strokeId: 's9', points: encodePoints([40, 12]) });
    expect(engine.liveStrokes()).toEqual([]);
    vi.advanceTimersByTime(2001);
    expect(engine.getState().writingUids).toEqual([]);
    expect(engine.cursors()[0]?.stale).toBe(true);
    vi.advanceTimersByTime(4100);
    expect(engine.cursors()).toEqual([]);
  });

  it('removes a ghost whose frames stop without an end after 5 s, and joins a frame after a lost one at its tail', async () => {
    const { engine, socket } = await rig({ core: null });
    progress(socket, { strokeId: 'a', points: encodePoints([10, 10]), prevTail: [50, 60] });
    expect(engine.liveStrokes()[0]!.props.points).toEqual([5, 6, 10, 10]);
    vi.advanceTimersByTime(4900);
    progress(socket, { strokeId: 'b', points: encodePoints([1, 1, 2, 2]) });
    vi.advanceTimersByTime(200);
    expect(engine.liveStrokes().map((s) => s.id)).toEqual(['b']);
    vi.advanceTimersByTime(5000);
    expect(engine.liveStrokes()).toEqual([]);
  });

  it('ignores frames of the viewer and of other pages, and shows the highlighter as a line', async () => {
    const { engine, socket } = await rig({ core: null });
    progress(socket, { strokeId: 'mine', uid: 't1', points: encodePoints([1, 1, 2, 2]) });
    progress(socket, { strokeId: 'there', pageId: 'p2', points: encodePoints([1, 1, 2, 2]) });
    progress(socket, { strokeId: 'hl', type: ObjectType.HIGHLIGHT, points: encodePoints([0, 0, 10, 0]) });
    progress(socket, { strokeId: 'hl', type: ObjectType.HIGHLIGHT, points: encodePoints([40, 1]) });
    expect(engine.liveStrokes().map((s) => [s.id, s.props.points])).toEqual([['hl', [0, 0, 40, 1]]]);
  });

  it('takes the ghost through the core\'s jitter buffer when the core flag is on', async () => {
    const { engine, socket } = await rig({ coreLive: true });
    progress(socket, { strokeId: 'c1', frame: 0, points: encodePoints([10, 10, 20, 10, 30, 10]), tMs: [0, 10, 20], sentMs: BigInt(Date.now()), style: { color: 'blue', size: 2 }, brush: 1 });
    await vi.advanceTimersByTimeAsync(500);
    const [ghost] = engine.liveStrokes();
    expect(ghost?.props.points).toEqual([10, 10, 20, 10, 30, 10]);
    const o: BObject = { id: 'c1', type: ObjectType.STROKE, groupId: '', zKey: 'z', props: { color: 'blue', size: 2, points: [10, 10, 20, 10, 30, 10] } };
    socket.broadcast(5, ops.addObject('p1', o), 'u2');
    await settle();
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.liveStrokes()).toEqual([]);
  });
});

describe('laser, look-here and the presenter pointer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends a trail in frames at most 33 ms apart, each continuing from the last', async () => {
    const { engine, socket } = await rig({ tool: 'laser' });
    expect(engine.laserDown(100, 100)).toBe(true);
    for (let i = 1; i <= 10; i++) {
      vi.advanceTimersByTime(10);
      engine.laserMove(100 + 5 * i, 100);
    }
    engine.laserMove(150.5, 100);
    engine.laserUp();
    const frames = sentOf(socket, 'laser');
    expect(frames.length).toBeLessThanOrEqual(6);
    expect(frames[0]!.prevTail).toEqual([]);
    for (let k = 1; k < frames.length; k++) {
      const prev = decodePoints(frames[k - 1]!.points);
      if (prev.length) expect(frames[k]!.prevTail).toEqual([prev.at(-2)! * 10, prev.at(-1)! * 10]);
    }
    expect(frames.flatMap((f) => decodePoints(f.points))).toEqual(Array.from({ length: 11 }, (_, i) => [100 + 5 * i, 100]).flat());
    expect(frames.at(-1)!.end).toBe(true);
  });

  it('makes one look-here mark and no trail from two taps 300 ms and 20 units apart; nothing on a group board', async () => {
    for (const group of [false, true]) {
      const { engine, socket } = await rig({ tool: 'laser', group });
      (engine as unknown as { presenting: boolean }).presenting = true;
      engine.laserDown(100, 100);
      engine.laserUp();
      vi.advanceTimersByTime(300);
      expect(engine.laserDown(112, 116)).toBe(false);
      expect(sentOf(socket, 'laser')).toHaveLength(2);
      expect(sentOf(socket, 'spotlight').map((s) => [s.x, s.y])).toEqual(group ? [] : [[1120, 1160]]);
      expect(engine.effects().marks).toHaveLength(group ? 0 : 1);
      vi.advanceTimersByTime(2100);
      expect(engine.effects().marks).toHaveLength(0);
    }
  });

  it('shows another person\'s trail from its tail and lets it fade 1.5 s after its end', async () => {
    const { engine, socket } = await rig();
    socket.frame({ case: 'laser', value: { trailId: 'L', pageId: 'p1', uid: 'u2', points: encodePoints([20, 20]), prevTail: [100, 100], end: false } });
    expect(engine.effects().trails[0]!.points.filter((_, i) => i % 3 !== 2)).toEqual([10, 10, 20, 20]);
    socket.frame({ case: 'laser', value: { trailId: 'L', pageId: 'p1', uid: 'u2', points: [], prevTail: [200, 200], end: true } });
    vi.advanceTimersByTime(1400);
    expect(engine.effects().trails).toHaveLength(1);
    vi.advanceTimersByTime(200);
    expect(engine.effects().trails).toHaveLength(0);
  });

  it('sends the presenter pointer at most every 50 ms while on, and hides it on leaving', async () => {
    const { engine, socket } = await rig();
    engine.pointerHover(10, 10);
    expect(sentOf(socket, 'pointer')).toEqual([]);
    engine.setPointerOn(true);
    engine.pointerHover(10, 10);
    engine.pointerHover(11, 10);
    engine.pointerHover(12, 10);
    vi.advanceTimersByTime(50);
    engine.pointerLeave();
    expect(sentOf(socket, 'pointer').map((p) => [p.x, p.y, p.hidden])).toEqual([
      [100, 100, false],
      [120, 100, false],
      [0, 0, true],
    ]);
  });

  it('ends the trail and hands back the pen when the laser is lost', async () => {
    const { engine, socket } = await rig({ isTeacher: false, tool: 'laser' });
    expect(engine.laserDown(100, 100)).toBe(true);
    socket.frame({ case: 'permChanged', value: { perm: { mode: 0, writers: [], version: 9n } } });
    await settle();
    expect(engine.getState().tool).toBe('pen');
    expect(sentOf(socket, 'laser').at(-1)!.end).toBe(true);
  });
});
