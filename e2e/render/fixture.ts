// Browser side of the renderer's pixel tests: fixed pages with every object kind and every
// background, drawn with the board renderer at a device pixel ratio, returned as PNG addresses;
// and a pixel comparison of two images.
import { startBoardCore } from '../../packages/classroom-kit/src/board/core/index';
import type { PageState } from '../../packages/classroom-kit/src/board/model/types';
import { drawPage, pageContext, thumbnailAsync, BOARD_INKS, CHALK_INKS } from '../../packages/classroom-kit/src/board/render/index';
import { backgroundPages, compare, images, labels, objectsPage, toPng } from './pages';

/** A page drawn `cssW` CSS px wide at a device pixel ratio. */
function drawn(p: PageState, cssW: number, dpr: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = Math.round(cssW * dpr);
  c.height = Math.round((cssW * dpr * 9) / 16);
  const ctx = c.getContext('2d') as CanvasRenderingContext2D;
  drawPage(pageContext(ctx, p, c.width / 1600, { image: images, ...labels }), p);
  return c;
}

/** Background pages in a 3 × 3 sheet, each `cellW` px wide. */
function sheet(cellW: number): HTMLCanvasElement {
  const pages = backgroundPages();
  const cellH = (cellW * 9) / 16;
  const gap = 6;
  const c = document.createElement('canvas');
  c.width = 3 * cellW + 2 * gap;
  c.height = 3 * cellH + 2 * gap;
  const ctx = c.getContext('2d') as CanvasRenderingContext2D;
  ctx.fillStyle = '#888';
  ctx.fillRect(0, 0, c.width, c.height);
  pages.forEach((p, i) => {
    ctx.setTransform(1, 0, 0, 1, (i % 3) * (cellW + gap), Math.floor(i / 3) * (cellH + gap));
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, cellW, cellH);
    ctx.clip();
    drawPage(pageContext(ctx, p, cellW / 1600, { image: images, chalkPalette: CHALK_INKS, palette: BOARD_INKS }), p);
    ctx.restore();
  });
  return c;
}

/** The full page scaled down to thumbnail size with smoothing, as a reference for the thumbnail. */
async function downscaled(p: PageState, w: number, h: number): Promise<string> {
  const big = drawn(p, 1600, 1);
  const c = new OffscreenCanvas(w, h);
  const ctx = c.getContext('2d') as OffscreenCanvasRenderingContext2D;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(big, 0, 0, w, h);
  return toPng(c);
}

const api = {
  objects: (dpr: number) => toPng(drawn(objectsPage(), 800, dpr)),
  backgrounds: () => toPng(sheet(320)),
  thumbnail: async () => (await thumbnailAsync(objectsPage(), BOARD_INKS, images, 160, 90, CHALK_INKS)) ?? '',
  thumbnailReference: () => downscaled(objectsPage(), 160, 90),
  compare,
};

declare global {
  interface Window {
    fixture: typeof api;
    fixtureReady: boolean;
  }
}

void startBoardCore().then((ok) => {
  if (!ok) throw new Error('board core did not load');
  window.fixture = api;
  window.fixtureReady = true;
});
