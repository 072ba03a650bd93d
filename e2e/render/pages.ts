// The reference pages of the renderer's pixel tests, shared by the 2-D and the GPU fixtures: a
// page with every object kind, every background with a little ink, the images they show, and a
// pixel comparison of two images. Needs the board core loaded for the bold-thin pen's ink.
import { penInk } from '../../packages/classroom-kit/src/board/pen';
import type { Background } from '../../packages/classroom-kit/src/board/model/backgrounds';
import { newPage, type BObject, type BProps, type PageState } from '../../packages/classroom-kit/src/board/model/types';
import type { ImageLookup } from '../../packages/classroom-kit/src/board/render/index';
import { ObjectType } from '../../packages/classroom-kit/src/board/wire/index';

let z = 0;
function obj(type: ObjectType, props: Partial<BProps> & { points: number[] }): BObject {
  z += 1;
  return { id: `o${String(z).padStart(3, '0')}`, type, groupId: '', zKey: `k${String(z).padStart(4, '0')}`, props: props as BProps };
}

function wave(x0: number, y0: number, len: number, amp: number, n: number): number[] {
  const pts: number[] = [];
  for (let i = 0; i < n; i++) pts.push(x0 + (len * i) / (n - 1), y0 + amp * Math.sin((i / (n - 1)) * Math.PI * 2));
  return pts;
}

function times(n: number, dt: number): number[] {
  return Array.from({ length: n }, (_, i) => i * dt);
}

function page(background: Background | undefined, objects: BObject[]): PageState {
  const p = newPage();
  if (background) p.background = background;
  for (const o of objects) p.objects.set(o.id, o);
  return p;
}

/** Every object kind on a light page. */
export function objectsPage(): PageState {
  z = 0;
  const inkPts = wave(80, 140, 420, 40, 40);
  const ink = penInk(inkPts, times(40, 12), true) ?? undefined;
  const slow = wave(80, 260, 420, 30, 60);
  return page(undefined, [
    obj(ObjectType.STROKE, { points: wave(80, 60, 420, 30, 30), color: 'blue', size: 6 }),
    obj(ObjectType.STROKE, { points: inkPts, color: 'black', size: 8, brush: 2, ...(ink ? { ink } : {}) }),
    obj(ObjectType.STROKE, { points: slow, color: 'red', size: 4, brush: 2, ...(penInk(slow, times(60, 30), true) ? { ink: penInk(slow, times(60, 30), true) as Uint8Array } : {}) }),
    // Highlighter over the ink.
    obj(ObjectType.HIGHLIGHT, { points: [70, 140, 520, 140], color: 'yellow' }),
    obj(ObjectType.STROKE, { points: [560, 60], color: 'green', size: 12 }),
    obj(ObjectType.STROKE, { points: wave(80, 380, 420, 20, 30), color: 'purple', size: 4, trace: true }),
    obj(ObjectType.LINE, { points: [600, 120, 900, 60], color: 'gray', size: 4 }),
    obj(ObjectType.ARROW, { points: [600, 200, 900, 140], color: 'red', size: 4 }),
    obj(ObjectType.ARROW, { points: [600, 280, 900, 240], color: 'blue', size: 3, dashed: true }),
    obj(ObjectType.RECT, { points: [], box: { x: 980, y: 60, w: 220, h: 120 }, color: 'green', size: 4, rotation: 1500 }),
    obj(ObjectType.RECT, { points: [], box: { x: 1260, y: 60, w: 240, h: 120 }, color: 'orange', size: 4, dashed: true }),
    obj(ObjectType.ELLIPSE, { points: [], box: { x: 980, y: 240, w: 240, h: 140 }, color: 'pink', size: 5 }),
    obj(ObjectType.ELLIPSE, { points: [], box: { x: 1260, y: 240, w: 240, h: 140 }, color: 'purple', size: 3, dashed: true, rotation: -2000 }),
    obj(ObjectType.POLYGON, { points: [620, 520, 760, 360, 900, 520], color: 'black', size: 4 }),
    obj(ObjectType.POLYGON, { points: [980, 560, 1100, 440, 1220, 560, 1100, 680], color: 'blue', size: 4, dashed: true }),
    obj(ObjectType.TEXT, { points: [80, 470], text: 'Bài 3: 12 + 7 = 19', color: 'black', fontSize: 40 }),
    obj(ObjectType.TEXT, {
      points: [80, 560],
      text: 'đỏ đậm nghiêng',
      fontSize: 36,
      runs: [
        { text: 'đỏ ', color: 'red', fontSize: 36, bold: false, italic: false },
        { text: 'đậm ', color: 'black', fontSize: 36, bold: true, italic: false },
        { text: 'nghiêng', color: 'blue', fontSize: 36, bold: false, italic: true },
      ],
    }),
    obj(ObjectType.TEXT, { points: [1280, 480], text: 'xoay', color: 'green', fontSize: 48, rotation: 3000 }),
    obj(ObjectType.IMAGE, { points: [], box: { x: 80, y: 660, w: 320, h: 180 }, assetId: 'loaded' }),
    obj(ObjectType.IMAGE, { points: [], box: { x: 460, y: 660, w: 320, h: 180 }, assetId: 'waiting' }),
    obj(ObjectType.IMAGE, { points: [], box: { x: 1260, y: 660, w: 260, h: 180 }, assetId: 'gone', rotation: 500 }),
  ]);
}

/** Every background, with a little ink on each. */
export function backgroundPages(): PageState[] {
  const bgs: Background[] = ['plain', 'dots', 'oli', 'lines', 'grid', 'chalk_black', 'chalk_green_oli', 'chalk_black_dots', 'chalk_green_lines'];
  return bgs.map((bg) => {
    z = 0;
    return page(bg, [
      obj(ObjectType.STROKE, { points: wave(200, 450, 1200, 160, 40), color: 'black', size: 10 }),
      obj(ObjectType.HIGHLIGHT, { points: [200, 450, 1400, 450], color: 'yellow' }),
      obj(ObjectType.RECT, { points: [], box: { x: 600, y: 200, w: 400, h: 500 }, color: 'blue', size: 8 }),
    ]);
  });
}

function testImage(): OffscreenCanvas {
  const c = new OffscreenCanvas(64, 36);
  const g = c.getContext('2d') as OffscreenCanvasRenderingContext2D;
  const grad = g.createLinearGradient(0, 0, 64, 36);
  grad.addColorStop(0, '#2447C9');
  grad.addColorStop(1, '#FFD400');
  g.fillStyle = grad;
  g.fillRect(0, 0, 64, 36);
  g.fillStyle = '#fff';
  g.fillRect(24, 10, 16, 16);
  return c;
}

const img = testImage();
export const images: ImageLookup = (id) => (id === 'loaded' ? img : id === 'gone' ? 'gone' : null);
export const labels = { waitLabel: 'Đang tải ảnh…', goneLabel: 'Ảnh không còn' };

export async function toPng(c: OffscreenCanvas | HTMLCanvasElement): Promise<string> {
  const blob = 'convertToBlob' in c ? await c.convertToBlob({ type: 'image/png' }) : await new Promise<Blob>((r) => c.toBlob((b) => r(b as Blob), 'image/png'));
  return new Promise((resolve) => {
    const fr = new FileReader();
    fr.onload = () => resolve(String(fr.result));
    fr.readAsDataURL(blob);
  });
}

async function pixels(url: string): Promise<ImageData> {
  const bmp = await createImageBitmap(await (await fetch(url)).blob());
  const c = new OffscreenCanvas(bmp.width, bmp.height);
  const ctx = c.getContext('2d') as OffscreenCanvasRenderingContext2D;
  ctx.drawImage(bmp, 0, 0);
  return ctx.getImageData(0, 0, bmp.width, bmp.height);
}

/** Pixels differing by more than `tol` in any channel, and the largest difference. */
export async function compare(a: string, b: string, tol: number): Promise<{ w: number; h: number; differing: number; max: number; mean: number }> {
  const [pa, pb] = await Promise.all([pixels(a), pixels(b)]);
  if (pa.width !== pb.width || pa.height !== pb.height) return { w: pa.width, h: pa.height, differing: -1, max: 255, mean: 255 };
  let differing = 0;
  let max = 0;
  let sum = 0;
  for (let i = 0; i < pa.data.length; i += 4) {
    let d = 0;
    for (let k = 0; k < 4; k++) d = Math.max(d, Math.abs(pa.data[i + k]! - pb.data[i + k]!));
    if (d > tol) differing += 1;
    max = Math.max(max, d);
    sum += d;
  }
  return { w: pa.width, h: pa.height, differing, max, mean: sum / (pa.width * pa.height) };
}

