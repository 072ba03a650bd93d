// The GPU board on a class board in Chromium (WebGL2 on SwiftShader): it takes over the page and
// the ink once it drew, and when it breaks mid-class (a lost context, a trap inside the renderer
// module) the board goes on in 2-D with everything on it, and keeps taking ink.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, SOFTWARE_WEBGL } from '../support/browser';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';
import { LOOPBACK_PAGE_ARGS, openClient, stroke, until, type BoardClient } from './boardClients';

let browser: Browser;
let server: RunningSchoolServer;
let a: BoardClient;
let b: BoardClient;
const warnings: string[] = [];

type Region = [x: number, y: number, w: number, h: number];
const wave = (n: number, x0: number, y0: number, dx: number): [number, number][] => Array.from({ length: n }, (_, i) => [x0 + i * dx, y0 + 30 * Math.sin(i / 6)]);
const count = (c = a) => c.page.evaluate(() => window.inputFixture.objects().length);
const gpu = (c = a) => c.page.evaluate(() => window.inputFixture.gpu());

/** Dark pixels on screen inside a board rectangle, whatever layer drew them. */
async function screenInk([x, y, w, h]: Region, c = a): Promise<number> {
  const tl = await c.at(x, y);
  const br = await c.at(x + w, y + h);
  const png = await c.page.screenshot({ clip: { x: tl.x, y: tl.y, width: br.x - tl.x, height: br.y - tl.y } });
  return c.page.evaluate(async (b64) => {
    const bmp = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
    const c = new OffscreenCanvas(bmp.width, bmp.height);
    const g = c.getContext('2d') as OffscreenCanvasRenderingContext2D;
    g.drawImage(bmp, 0, 0);
    const d = g.getImageData(0, 0, bmp.width, bmp.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i]! + d[i + 1]! + d[i + 2]! < 3 * 130) n++;
    return n;
  }, png.toString('base64'));
}

beforeAll(async () => {
  server = await startSchoolServer({ now: '2026-12-14T09:00:00+07:00' });
  browser = await launchChromium([...LOOPBACK_PAGE_ARGS, ...SOFTWARE_WEBGL]);
  a = await openClient(browser, server, 'giáo viên', 'g'.repeat(43), 'gl');
  b = await openClient(browser, server, 'trợ giảng', 'h'.repeat(43), 'gl', true);
  for (const c of [a, b]) {
    c.page.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text());
    });
  }
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('the GPU board on a class board', () => {
  const first: Region = [180, 150, 280, 100];
  const second: Region = [180, 450, 280, 100];

  it('draws the page and the ink once it drew its first frame, with the 2-D static layer hidden', async () => {
    await until(a, 'the GPU board drawing', () => window.inputFixture.gpu().state === 'drawing', null, 15_000);
    const before = await count();
    await stroke(a, wave(40, 200, 200, 6), 'pen');
    await until(a, 'the committed stroke', (n) => window.inputFixture.objects().length > n, before);
    const g = await gpu();
    expect(g).toMatchObject({ state: 'drawing', staticShown: false, canvases: 3 });
    expect(g.backend).toMatch(/^webgl2/);
    // The ink shows on screen while neither 2-D layer holds it.
    await expect.poll(() => screenInk(first), { timeout: 5000 }).toBeGreaterThan(200);
    expect(await a.page.evaluate((r) => window.inputFixture.inkPixels('static', ...r) + window.inputFixture.inkPixels('live', ...r), first)).toBe(0);
  });

  it('goes on in 2-D for good after a lost context, with the ink already there and new ink', async () => {
    const ink = await screenInk(first);
    await a.page.evaluate(() => window.inputFixture.loseGpu());
    await until(a, 'the 2-D fallback', () => window.inputFixture.gpu().state === 'failed', null, 5000);
    expect(warnings.some((w) => w.includes('[bảng] bộ vẽ GPU hỏng, dùng Canvas 2D:') && w.includes('mất context WebGL'))).toBe(true);
    expect(await gpu()).toMatchObject({ staticShown: true, canvases: 2 });
    await until(a, 'the ink on the 2-D static layer', (r) => window.inputFixture.inkPixels('static', ...r) > 0, first);
    expect(await screenInk(first)).toBeGreaterThan(ink * 0.8);

    const before = await count();
    await stroke(a, wave(40, 200, 500, 6), 'mouse');
    await until(a, 'the second stroke committed', (n) => window.inputFixture.objects().length > n, before);
    await until(a, 'the second stroke on the 2-D static layer', (r) => window.inputFixture.inkPixels('static', ...r) > 0, second);
    expect((await gpu()).state).toBe('failed');
  });

  it('goes on in 2-D after a trap inside the renderer module, with the stroke that met it', async () => {
    await until(b, 'the GPU board drawing', () => window.inputFixture.gpu().state === 'drawing', null, 15_000);
    await b.page.evaluate(() => window.inputFixture.armTrap());
    const at: Region = [700, 150, 280, 100];
    const before = await count(b);
    await stroke(b, wave(40, 720, 200, 6), 'mouse');
    await until(b, 'the 2-D fallback', () => window.inputFixture.gpu().state === 'failed', null, 5000);
    expect(warnings.some((w) => w.includes('[bảng] bộ vẽ GPU hỏng, dùng Canvas 2D:') && w.includes('render:'))).toBe(true);
    await until(b, 'the stroke committed', (n) => window.inputFixture.objects().length > n, before);
    await until(b, 'the stroke on the 2-D static layer', (r) => window.inputFixture.inkPixels('static', ...r) > 0, at);
    // Everything the teacher wrote before is on this board's 2-D layer too.
    await until(b, 'earlier ink on the 2-D static layer', (r) => window.inputFixture.inkPixels('static', ...r) > 0, first);
    expect(await screenInk(at, b)).toBeGreaterThan(100);
  });
});
