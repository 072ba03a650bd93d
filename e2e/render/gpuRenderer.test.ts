// The GPU board renderer module in Chromium (WebGL2 on its software rasteriser, SwiftShader):
// what it draws read back from the canvas — kinds and colours, z order, skip and drag sets, the
// highlighter's blending, textures, the live layer's tail-only meshing, storage compaction, and
// the failures the worker falls back on (a trap inside the module, a lost context).
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, SOFTWARE_WEBGL } from '../support/browser';
import { bundle, openBundle } from '../support/bundle';

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const files = await bundle(resolve(import.meta.dirname, 'gpuRendererFixture.ts'));
  browser = await launchChromium(SOFTWARE_WEBGL);
  page = await browser.newPage();
  await openBundle(page, files);
});

afterAll(async () => {
  await browser?.close();
});

type Rgb = [number, number, number];
const near = (got: Rgb, want: Rgb, tol = 3) => got.every((v, i) => Math.abs(v - want[i]!) <= tol);
const RED: Rgb = [0xbc, 0x2e, 0x2e];
const BLUE: Rgb = [0x24, 0x47, 0xc9];
const WHITE: Rgb = [255, 255, 255];

describe('the GPU board renderer module', () => {
  it('answers its version and draws a pen stroke and a rectangle over the clear colour', async () => {
    const r = await page.evaluate(() => window.gpuFixture.basics());
    expect(r).toMatchObject({ abi: 9, backend: 'webgl2 msaa4', drew: true, healthy: true });
    expect(near(r.pen, RED), `pen ${r.pen}`).toBe(true);
    expect(near(r.rectEdge, BLUE), `rect edge ${r.rectEdge}`).toBe(true);
    expect(near(r.rectInside, WHITE)).toBe(true);
    expect(near(r.empty, WHITE)).toBe(true);
    expect(r.heap).toBeGreaterThan(0);
  });

  it('draws a zoomed view under its transform and leaves out objects outside the frame', async () => {
    const r = await page.evaluate(() => window.gpuFixture.zoomed());
    expect(near(r.pen, RED), `pen ${r.pen}`).toBe(true);
    expect(near(r.blue, BLUE), `blue ${r.blue}`).toBe(true);
    expect(near(r.empty, WHITE)).toBe(true);
    // Stored in the order pen, rectangle, pen: one draw at the fit view; zoomed in, the rectangle
    // above the frame is left out and the two strokes take a draw each.
    expect(r.drawsAtFit).toBe(1);
    expect(r.draws).toBe(2);
  });

  it('draws in z order, leaves out skipped and unordered objects, and draws a drag under its matrix', async () => {
    const r = await page.evaluate(() => window.gpuFixture.order());
    expect(near(r.redBelow.cross, BLUE)).toBe(true);
    expect(near(r.blueBelow.cross, RED)).toBe(true);
    expect(near(r.skipped.cross, BLUE) && near(r.skipped.red, WHITE)).toBe(true);
    expect(near(r.unordered.red, WHITE) && near(r.unordered.blue, BLUE)).toBe(true);
    // The red stroke moved down by 200 units.
    expect(near(r.dragged!, RED), `dragged ${r.dragged}`).toBe(true);
  });

  it('multiplies the highlighter at 35 % without darkening where it overlaps itself; normal blending on chalk', async () => {
    const r = await page.evaluate(() => window.gpuFixture.highlight());
    const overWhite: Rgb = [255, 240, 166];
    expect(near(r.single, overWhite, 4), `single ${r.single}`).toBe(true);
    expect(near(r.double, overWhite, 4), `double ${r.double}`).toBe(true);
    expect(near(r.overInk, [0, 0, 0], 4), `over ink ${r.overInk}`).toBe(true);
    expect(near(r.over, overWhite, 4), `highlightOver ${r.over}`).toBe(true);
  });

  it('draws a texture from straight-alpha rows, turned about its pivot; refuses textures beyond 4096 px', async () => {
    const r = await page.evaluate(() => window.gpuFixture.image());
    expect(r.accepted).toBe(true);
    expect(r.refused).toBe(false);
    expect(near(r.right, [255, 127, 127], 4), `right ${r.right}`).toBe(true);
    expect(near(r.left, [0, 0, 255], 4), `left ${r.left}`).toBe(true);
    expect(near(r.outside, WHITE)).toBe(true);
  });

  it('re-meshes only the tail of a growing live pen stroke, and it looks the same as meshed whole and committed', async () => {
    const r = await page.evaluate(() => window.gpuFixture.live());
    // Each frame after the first adds 20 points: far less than the whole stroke is re-meshed.
    for (const m of r.meshed.slice(1)) expect(m).toBeLessThan(r.whole / 3);
    expect(r.liveVsFresh).toBe(0);
    expect(r.liveVsCommitted).toBe(0);
  });

  it('compacts scattered storage into z order: far fewer draws, the same pixels, then nothing left to do', async () => {
    const r = await page.evaluate(() => window.gpuFixture.compaction());
    expect(r.drawsBefore).toBeGreaterThan(100);
    expect(r.compacted).toBe(true);
    expect(r.drawsAfter).toBeLessThanOrEqual(2);
    expect(r.changed).toBe(0);
    expect(r.again).toBe(false);
  });

  it('turns unhealthy after a trap inside the module and after losing its context', async () => {
    const t = await page.evaluate(() => window.gpuFixture.trap());
    expect(t.thrown).toBe('RuntimeError');
    expect(t.healthy).toBe(false);
    expect(t.after).toContain('board-render');
    const l = await page.evaluate(() => window.gpuFixture.lose());
    expect(l).toEqual({ first: true, drew: false, healthy: false });
  });
});
