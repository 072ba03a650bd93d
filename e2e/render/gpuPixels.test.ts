// The GPU board in Chromium (WebGL2 on SwiftShader): the renderer's reference pages drawn by the
// GPU path (render worker + compiled renderer module) against the 2-D references, within the
// tolerance below; and a lost context that makes the board give up cleanly.
//
// Tolerance: the two paths rasterise differently (4× multisampled triangles against analytic
// coverage, a texture's resampling against text drawn in place), so edges differ by up to a full
// channel on a thin band; the pages must agree everywhere else. A pixel counts as differing when
// a channel is off by more than CHANNEL_TOL; at most PIXEL_SHARE of the pixels may differ and the
// mean difference per pixel stays under MEAN_MAX.
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, SOFTWARE_WEBGL } from '../support/browser';
import { bundle, openBundle } from '../support/bundle';

const refDir = resolve(import.meta.dirname, 'reference');
/** A folder to keep the GPU path's images in, for a look (optional). */
const shots = process.env.NORVANTA_SHOTS;
const CHANNEL_TOL = 64;
const PIXEL_SHARE = 0.005;
const MEAN_MAX = 1.5;
const BG_CELL_W = 320;
const BG_CELL_H = 180;
const BG_GAP = 6;

let browser: Browser;
let files: Map<string, string>;

beforeAll(async () => {
  files = await bundle(resolve(import.meta.dirname, 'gpuBoardFixture.ts'));
  browser = await launchChromium(SOFTWARE_WEBGL);
});

afterAll(async () => {
  await browser?.close();
});

async function open(dpr: number): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ deviceScaleFactor: dpr, viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'warning' || m.type() === 'error') console.log(`[page] ${m.text()}`);
  });
  await openBundle(page, files);
  return { context, page };
}

const dataUrlOf = (file: string) => `data:image/png;base64,${readFileSync(file).toString('base64')}`;

async function shot(page: Page, w: number, h: number): Promise<string> {
  const png = await page.screenshot({ clip: { x: 0, y: 0, width: w, height: h }, animations: 'disabled' });
  return `data:image/png;base64,${png.toString('base64')}`;
}

async function expectClose(page: Page, name: string, got: string, want: string): Promise<void> {
  if (shots) writeFileSync(resolve(shots, `gpu-${name.replace(/\W+/g, '-')}.png`), Buffer.from(got.slice(got.indexOf(',') + 1), 'base64'));
  const d = await page.evaluate(([a, b, tol]) => window.gpuBoardFixture.compare(a as string, b as string, tol as number), [got, want, CHANNEL_TOL] as const);
  const share = d.differing / (d.w * d.h);
  console.log(`gpu ${name}: ${(share * 100).toFixed(3)} % of ${d.w}×${d.h} differ by > ${CHANNEL_TOL}, mean ${d.mean.toFixed(2)}, largest ${d.max}`);
  expect(d.differing, `${name}: sizes differ`).toBeGreaterThanOrEqual(0);
  expect(share, `${name}: share of differing pixels`).toBeLessThanOrEqual(PIXEL_SHARE);
  expect(d.mean, `${name}: mean difference`).toBeLessThan(MEAN_MAX);
}

describe('the GPU board renderer', () => {
  it.each([1, 2])('draws every object kind like the 2-D reference, at device pixel ratio %d', async (dpr) => {
    const { context, page } = await open(dpr);
    try {
      const r = await page.evaluate(() => window.gpuBoardFixture.objects(800));
      expect(r.backend).toMatch(/^webgl2/);
      await expectClose(page, `objects@${dpr}x`, await shot(page, 800, 450), dataUrlOf(resolve(refDir, `objects@${dpr}x.png`)));
    } finally {
      await context.close();
    }
  });

  it('draws every background on light and chalk pages like the 2-D reference', async () => {
    const { context, page } = await open(1);
    try {
      const ref = dataUrlOf(resolve(refDir, 'backgrounds.png'));
      const n = await page.evaluate(() => window.gpuBoardFixture.backgroundCount());
      for (let i = 0; i < n; i++) {
        await page.evaluate((k) => window.gpuBoardFixture.background(k, 320), i);
        const want = await page.evaluate(([u, x, y, w, h]) => window.gpuBoardFixture.crop(u as string, x as number, y as number, w as number, h as number), [ref, (i % 3) * (BG_CELL_W + BG_GAP), Math.floor(i / 3) * (BG_CELL_H + BG_GAP), BG_CELL_W, BG_CELL_H] as const);
        await expectClose(page, `background ${i}`, await shot(page, BG_CELL_W, BG_CELL_H), want);
      }
    } finally {
      await context.close();
    }
  });

  it('gives up on a lost context: the reason is reported once, its canvas goes and a board slot is free again', async () => {
    const { context, page } = await open(1);
    try {
      await page.evaluate(() => window.gpuBoardFixture.objects(400));
      const lost = await page.evaluate(() => window.gpuBoardFixture.lose());
      expect(lost).toEqual({ reason: 'mất context WebGL', ok: false, canvasGone: true });
      expect(await page.evaluate(() => window.gpuBoardFixture.openBoards())).toBe('room');
    } finally {
      await context.close();
    }
  });

  it('gives up on a trap inside the module with the error of the render step', async () => {
    const { context, page } = await open(1);
    try {
      const r = await page.evaluate(() => window.gpuBoardFixture.trap());
      expect(r.reason).toMatch(/^render: .*unreachable/);
      expect(r).toMatchObject({ ok: false, canvasGone: true });
    } finally {
      await context.close();
    }
  });
});
