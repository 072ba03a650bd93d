// Browser side of the input tests: one board client in the page — the sync client on the school
// server's collaboration socket, the engine, the board surface and the input layer attached to
// it, as a board screen puts them together — and the reads the tests make of it.
import { startBoardCore } from '../../packages/classroom-kit/src/board/core/index';
import type { BoardEngine as Engine } from '../../packages/classroom-kit/src/board/engine/boardEngine';
import { BoardEngine } from '../../packages/classroom-kit/src/board/engine/index';
import { attachSurfaceInput } from '../../packages/classroom-kit/src/board/input/index';
import type { BoardInit, Tool } from '../../packages/classroom-kit/src/board/model/types';
import { MemoryQueue } from '../../packages/classroom-kit/src/board/queue/index';
import { BoardSurface } from '../../packages/classroom-kit/src/board/surface/index';
import { BoardSync, type SyncSocket } from '../../packages/classroom-kit/src/board/sync/index';
import { ClientFrameSchema, decodeClientFrame, encodeClientFrame, StrokeProgressSchema } from '../../packages/classroom-kit/src/board/wire/index';
import { create } from '@bufbuild/protobuf';

export interface OpenBoard {
  readonly init: BoardInit;
  readonly headSeq: number;
  readonly token: string;
  readonly device: string;
  readonly uid: string;
  readonly isTeacher: boolean;
  readonly coreLive?: boolean;
  /** The renderer (2-D unless a test asks for the GPU board). */
  readonly render?: 'gpu' | 'gl' | '2d';
  /** The GPU board's worker on the renderer's test build, which can be made to trap. */
  readonly trapWorker?: boolean;
}

/** Wall-clock ms shared by the pages of one browser. */
const wallNow = () => performance.timeOrigin + performance.now();

let engine: Engine;
let surface: BoardSurface;
/** Live points seen on this page: stroke id → wall time each point count was first reached. */
const liveSeen = new Map<string, number[]>();
/** Main-thread time of each pointer move and its sample count. */
const moveCosts: { ms: number; samples: number }[] = [];
/** Bare relay of the latency floor, and the latencies of the frames it brought. */
let relay: WebSocket | null = null;
const relaySeen: number[] = [];

async function open(o: OpenBoard): Promise<void> {
  await startBoardCore();
  const http = async (path: string) => {
    const r = await fetch(`/edu/collab${path}`, { headers: { Authorization: `Bearer ${o.token}`, 'X-Requested-With': 'norvanta', 'X-Norvanta-Device': o.device } });
    if (!r.ok) throw new Error(`collab ${r.status}`);
    return new Uint8Array(await r.arrayBuffer());
  };
  const id = o.init.id;
  const sync = new BoardSync({
    boardId: id,
    url: `ws://${location.host}/edu/collab`,
    protocols: () => [`bearer.${o.token}`, 'norvanta.collab.v1'],
    fetchOps: (since, limit, page) => http(`/boards/${id}/ops?since=${since}&limit=${limit}${page ? `&page=${encodeURIComponent(page)}` : ''}`),
    fetchSnapshot: (page) => http(`/boards/${id}/pages/${encodeURIComponent(page)}/snapshot`),
    initial: { perm: o.init.perm, currentPageId: o.init.currentPageId, closed: false, isTeacher: o.isTeacher, headSeq: o.headSeq },
    queue: new MemoryQueue(),
    socket: (url, protocols) => {
      const ws = new WebSocket(url, protocols);
      ws.binaryType = 'arraybuffer';
      return ws as unknown as SyncSocket;
    },
  });
  engine = new BoardEngine({ sync, viewer: { id: o.uid, isTeacher: o.isTeacher }, initial: o.init, ...(o.coreLive !== undefined ? { coreLive: o.coreLive } : {}) });
  engine.bind();
  sync.start();
  const host = document.createElement('div');
  Object.assign(host.style, { position: 'absolute', left: '0', top: '0', width: '960px', height: '540px' });
  document.body.append(host);
  surface = new BoardSurface(host, engine, { render: o.render ?? '2d', ...(o.trapWorker ? { gpuWorker: startTrapWorker } : {}) });
  surface.element.addEventListener('pointerdown', () => {
    pointTimes.length = 0;
    pointTimes.push(wallNow());
  });
  surface.element.addEventListener('pointermove', (e) => {
    moveStart = performance.now();
    const at = wallNow();
    if (e.buttons !== 0) for (let n = e.getCoalescedEvents?.().length || 1; n > 0; n--) pointTimes.push(at);
  });
  attachSurfaceInput(surface, engine);
  surface.element.addEventListener('pointermove', (e) => {
    moveCosts.push({ ms: performance.now() - moveStart, samples: e.getCoalescedEvents?.().length || 1 });
  });
  engine.subscribeDraw((layer) => {
    if (layer !== 'live') return;
    const now = wallNow();
    for (const s of engine.liveStrokes()) {
      const seen = liveSeen.get(s.id) ?? [];
      for (let n = seen.length; n < s.props.points.length / 2; n++) seen.push(now);
      liveSeen.set(s.id, seen);
    }
  });
}
let trapWorker: Worker | null = null;
function startTrapWorker(): Worker {
  trapWorker = new Worker(new URL('../support/trapRenderWorker.ts', import.meta.url), { type: 'module', name: 'board-render' });
  return trapWorker;
}

let moveStart = 0;
/** Wall time at which this page handled each sample of the stroke in progress (pointer down first). */
const pointTimes: number[] = [];

/**
 * Inked pixels of one canvas layer inside a board rectangle: pixels that, over white paper, are
 * darker than the paper, its rules and its dots (the same measure on both layers).
 */
function inkPixels(layer: 'live' | 'static', x: number, y: number, w: number, h: number): number {
  const canvas = layer === 'live' ? surface.liveCanvas : surface.staticCanvas;
  const ctx = canvas.getContext('2d');
  if (!ctx) return 0;
  const k = canvas.width / 1600;
  const [px, py] = [Math.max(0, Math.floor(x * k)), Math.max(0, Math.floor(y * k))];
  const [pw, ph] = [Math.min(canvas.width - px, Math.ceil(w * k)), Math.min(canvas.height - py, Math.ceil(h * k))];
  const d = ctx.getImageData(px, py, pw, ph).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) {
    const a = d[i + 3]! / 255;
    if ((d[i]! + d[i + 1]! + d[i + 2]!) * a + 3 * 255 * (1 - a) < 3 * 130) n++;
  }
  return n;
}

/** The page's objects as plain data (ink as a byte list). */
function objects() {
  const page = engine.page();
  if (!page) return [];
  return [...page.objects.values()].map((o) => ({ id: o.id, type: o.type, groupId: o.groupId, points: o.props.points, brush: o.props.brush ?? 0, ink: o.props.ink ? Array.from(o.props.ink) : [], size: o.props.size ?? 0 }));
}

const fixture = {
  open,
  ready: () => engine.pageInfo()?.load === 'ready' && engine.getState().sync.status === 'online',
  status: () => ({ load: engine.pageInfo()?.load ?? 'none', sync: engine.getState().sync.status, closed: engine.getState().sync.closed }),
  setTool: (tool: Tool) => engine.setTool(tool),
  lookHere: () => engine.spotlightHere(),
  showPointer: (on: boolean) => engine.setPointerOn(on),
  objects,
  live: () => engine.liveStrokes().map((s) => ({ id: s.id, uid: s.uid, points: s.props.points.slice(), brush: s.props.brush ?? 0 })),
  writing: () => engine.getState().writingUids,
  inkPixels,
  /** The GPU board's state on the surface and whether the 2-D static layer shows. */
  gpu: () => ({ state: surface.gpuState, backend: surface.gpuBoard?.backend ?? '', staticShown: surface.staticCanvas.style.visibility !== 'hidden', canvases: surface.element.querySelectorAll('canvas').length }),
  /** Diagnostics: the GPU board loses its context. */
  loseGpu: () => globalThis.norvantaBoardGpu?.lose(),
  /** The next stroke the GPU board meshes traps inside the renderer module. */
  armTrap: () => trapWorker?.postMessage({ t: 'arm-trap' }),
  /** Frames and static paints of the surface so far. */
  paints: () => ({ ...surface.stats }),
  effects: () => {
    const fx = engine.effects();
    return { trails: fx.trails.map((t) => ({ uid: t.uid, n: t.points.length / 3 })), marks: fx.marks.length };
  },
  /** The board frame on screen (client px). */
  frame: () => {
    const r = surface.element.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  },
  /** Wall times at which this page's engine first held each live point of a stroke. */
  liveTimes: (id: string) => liveSeen.get(id) ?? [],
  clearLiveTimes: () => liveSeen.clear(),
  moveCosts: () => moveCosts.splice(0),
  pointTimes: () => pointTimes.slice(),
  wallNow,
  // ---- the floor: the same bytes through a bare WebSocket relay ----
  async relayOpen(url: string): Promise<void> {
    relay = new WebSocket(url);
    relay.binaryType = 'arraybuffer';
    // Each frame carries its sending time as its stroke id: the latency of that one frame.
    relay.onmessage = (m) => {
      const at = wallNow();
      const frame = decodeClientFrame(new Uint8Array(m.data as ArrayBuffer));
      if (frame.ok && frame.value.kind.case === 'strokeProgress') relaySeen.push(at - Number(frame.value.kind.value.strokeId));
    };
    await new Promise((r) => (relay!.onopen = r));
  },
  /** Sends one live-stroke frame on the relay at each pointer move, with a point per sample. */
  relayOnMoves(): void {
    surface.element.addEventListener('pointermove', (e) => {
      if (e.buttons === 0) return;
      const points = new Array(2 * (e.getCoalescedEvents?.().length || 1)).fill(7);
      const frame = create(ClientFrameSchema, { kind: { case: 'strokeProgress', value: create(StrokeProgressSchema, { strokeId: String(wallNow()), pageId: 'p', points }) } });
      const bytes = encodeClientFrame(frame);
      if (bytes.ok) relay?.send(bytes.bytes);
    }, { capture: true });
  },
  /** Latencies of the relayed frames received since the last read. */
  relayLatencies: () => relaySeen.splice(0),
};

declare global {
  interface Window {
    inputFixture: typeof fixture;
    fixtureReady: boolean;
  }
}
window.inputFixture = fixture;
window.fixtureReady = true;
