// Browser side of the GPU board's pixel tests: the renderer's reference pages drawn by the GPU
// path (a `GpuBoard` with its render worker and the compiled renderer module) into a board frame
// at the page's top-left corner, for the test to take a screenshot of; and the pixel comparison.
import { startBoardCore } from '../../packages/classroom-kit/src/board/core/index';
import { GpuBoard, pageColours } from '../../packages/classroom-kit/src/board/gpu/client';
import type { GpuStats } from '../../packages/classroom-kit/src/board/gpu/protocol';
import type { PageState } from '../../packages/classroom-kit/src/board/model/types';
import { BOARD_INKS, CHALK_INKS, pixelBox, placeCanvas } from '../../packages/classroom-kit/src/board/render/index';
import { FIT_VIEW } from '../../packages/classroom-kit/src/board/view/fitWidth';
import { ObjectType } from '../../packages/classroom-kit/src/board/wire/index';
import { backgroundPages, compare, images, labels, objectsPage } from './pages';

let board: GpuBoard | null = null;
let host: HTMLDivElement | null = null;
let failure: string | null = null;
let shown: PageState | null = null;
let trapWorker: Worker | null = null;

function startTrapWorker(): Worker {
  trapWorker = new Worker(new URL('../support/trapRenderWorker.ts', import.meta.url), { type: 'module', name: 'board-render' });
  return trapWorker;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * Draws a page `cssW` CSS px wide with the GPU board and resolves once it has drawn and the
 * frames for its images have come (no new frame for a while), with the backend and statistics.
 */
async function show(p: PageState, cssW: number, trapWorker = false): Promise<{ backend: string; stats: GpuStats | null }> {
  close();
  failure = null;
  host = document.createElement('div');
  Object.assign(host.style, { position: 'absolute', left: '0', top: '0', width: `${cssW}px`, height: `${(cssW * 9) / 16}px`, background: '#888' });
  document.body.append(host);
  let drawn!: () => void;
  const first = new Promise<void>((r) => (drawn = r));
  const b = new GpuBoard(host, {
    mode: 'gl',
    onFail: (reason) => {
      failure = reason;
      drawn();
    },
    onFirstDraw: () => drawn(),
    ...(trapWorker ? { worker: startTrapWorker } : {}),
  });
  board = b;
  shown = p;
  const r = host.getBoundingClientRect();
  const box = pixelBox({ left: r.left, top: r.top, width: r.width, height: r.height }, devicePixelRatio);
  placeCanvas(b.canvas, box);
  b.resize(box.w, box.h, box.w / 1600);
  const c = pageColours(p, true, CHALK_INKS);
  b.colors(c.bg, c.grid, BOARD_INKS, { wait: labels.waitLabel, gone: labels.goneLabel }, CHALK_INKS);
  b.images(images);
  b.page('page', p, new Set());
  b.view(FIT_VIEW);
  b.live([], null, p);
  b.flush();
  await first;
  if (failure) throw new Error(failure);
  let frames = -1;
  for (let quiet = 0; quiet < 3; ) {
    await sleep(150);
    const s = await b.stats();
    if (failure) throw new Error(failure);
    quiet = s && s.frames === frames ? quiet + 1 : 0;
    frames = s?.frames ?? frames;
  }
  return { backend: b.backend, stats: await b.stats() };
}

function close(): void {
  board?.dispose();
  board = null;
  host?.remove();
  host = null;
}

/** One cell of a sheet image (the 2-D backgrounds reference), as a PNG address. */
async function crop(url: string, x: number, y: number, w: number, h: number): Promise<string> {
  const bmp = await createImageBitmap(await (await fetch(url)).blob(), x, y, w, h);
  const c = new OffscreenCanvas(w, h);
  (c.getContext('2d') as OffscreenCanvasRenderingContext2D).drawImage(bmp, 0, 0);
  const blob = await c.convertToBlob({ type: 'image/png' });
  return new Promise((resolve) => {
    const fr = new FileReader();
    fr.onload = () => resolve(String(fr.result));
    fr.readAsDataURL(blob);
  });
}

const api = {
  objects: (cssW: number) => show(objectsPage(), cssW),
  background: (i: number, cssW: number) => show(backgroundPages()[i]!, cssW),
  backgroundCount: () => backgroundPages().length,
  /** Loses the GPU context; resolves with the reason the board gave up. */
  lose: async () => {
    const b = board;
    if (!b) return null;
    b.loseContext();
    for (let i = 0; i < 40 && !failure; i++) await sleep(50);
    return { reason: failure, ok: b.ok, canvasGone: !b.canvas.isConnected };
  },
  /** The objects page on the renderer's test build, then a trap inside the module on the next stroke. */
  trap: async () => {
    await show(objectsPage(), 400, true);
    const b = board as GpuBoard;
    const page = shown as PageState;
    trapWorker?.postMessage({ t: 'arm-trap' });
    page.objects.set('late', { id: 'late', type: ObjectType.STROKE, groupId: '', zKey: 'z9999', props: { points: [100, 100, 300, 200], color: 'red', size: 4 } });
    b.page('page', page, new Set());
    b.flush();
    for (let i = 0; i < 40 && !failure; i++) await sleep(50);
    return { reason: failure, ok: b.ok, canvasGone: !b.canvas.isConnected };
  },
  openBoards: () => (GpuBoard.available() ? 'room' : 'full'),
  close,
  crop,
  compare,
};

declare global {
  interface Window {
    gpuBoardFixture: typeof api;
    fixtureReady: boolean;
  }
}

void startBoardCore().then((ok) => {
  if (!ok) throw new Error('board core did not load');
  window.gpuBoardFixture = api;
  window.fixtureReady = true;
});
