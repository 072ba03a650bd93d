// Pen, mouse and finger on a board in Chromium, live on a second page: the lead teacher writes in
// page A and the assistant watches in page B, both on one class board of the school server, with
// input sent through the DevTools protocol as the platform would deliver it.
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';
import { LOOPBACK_PAGE_ARGS, openClient, pointer, stroke, touch, until, type BoardClient } from './boardClients';

let browser: Browser;
let server: RunningSchoolServer;
let a: BoardClient;
let b: BoardClient;

const shots = process.env.NORVANTA_SHOTS;
const objects = (c: BoardClient) => c.page.evaluate(() => window.inputFixture.objects());
type Region = [x: number, y: number, w: number, h: number];
const inkPixels = (c: BoardClient, layer: 'live' | 'static', r: Region) => c.page.evaluate(([l, r]) => window.inputFixture.inkPixels(l, ...r), [layer, r] as const);
const wave = (n: number, x0: number, y0: number, dx: number): [number, number][] => Array.from({ length: n }, (_, i) => [x0 + i * dx, y0 + 30 * Math.sin(i / 6)]);

beforeAll(async () => {
  server = await startSchoolServer({ now: '2026-12-14T09:00:00+07:00' });
  browser = await launchChromium(LOOPBACK_PAGE_ARGS);
  a = await openClient(browser, server, 'giáo viên', 'a'.repeat(43));
  b = await openClient(browser, server, 'trợ giảng', 'b'.repeat(43));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('live ink between two pages', () => {
  it('shows a pen stroke of page A live in page B while drawn, then committed with the same ink bytes on both', async () => {
    const before = (await objects(b)).length;
    let sawLive = false;
    await stroke(a, wave(40, 200, 200, 6), 'pen', async (i) => {
      if (i !== 30) return;
      const live = await until(b, 'a live stroke in B', () => window.inputFixture.live().find((s) => s.points.length >= 20) ?? null, null);
      expect(live.uid).toBe(a.uid);
      expect(live.brush).toBe(2);
      sawLive = true;
    });
    expect(sawLive).toBe(true);
    await until(b, 'the committed stroke in B', (n) => window.inputFixture.objects().length > n && window.inputFixture.live().length === 0, before);
    const [inA, inB] = [await objects(a), await objects(b)];
    const mine = inA.at(-1)!;
    const theirs = inB.find((o) => o.id === mine.id)!;
    expect(theirs).toBeDefined();
    expect(mine.brush).toBe(2);
    expect(mine.ink.length).toBe(mine.points.length / 2);
    expect(theirs.ink).toEqual(mine.ink);
    expect(theirs.points).toEqual(mine.points);
    // The pen's pressure widened the stroke (0.7 → 0.7 + 0.42 = 1.12 × 2 → 2).
    expect(mine.size).toBe(2);
  });

  it('cuts a long mouse stroke into pieces that join', async () => {
    const before = new Set((await objects(a)).map((o) => o.id));
    const points: [number, number][] = Array.from({ length: 700 }, (_, i) => [100 + (i % 350) * 4, 500 + Math.floor(i / 350) * 40 + (i % 2)]);
    await stroke(a, points, 'mouse');
    const pieces = await until(
      b,
      'the pieces in B',
      (ids) => {
        const fresh = window.inputFixture.objects().filter((o) => !ids.includes(o.id));
        return fresh.length >= 2 ? fresh : null;
      },
      [...before],
    );
    expect(new Set(pieces.map((p) => p.groupId)).size).toBe(1);
    const ordered = [...pieces].sort((p, q) => (p.id === p.groupId ? -1 : q.id === q.groupId ? 1 : 0));
    for (let k = 1; k < ordered.length; k++) expect(ordered[k]!.points.slice(0, 2)).toEqual(ordered[k - 1]!.points.slice(-2));
    expect(pieces.every((p) => p.points.length <= 1200)).toBe(true);
  });

  it('lets page B erase across page A\'s stroke, and both pages agree', async () => {
    const target = (await objects(a)).find((o) => o.points.length >= 60 && o.points[1]! < 300)!;
    const [x0, y0] = [target.points[20]!, target.points[21]!];
    await b.page.evaluate(() => window.inputFixture.setTool('eraser'));
    await stroke(b, [[x0, y0 - 40], [x0, y0], [x0, y0 + 40]], 'mouse');
    await b.page.evaluate(() => window.inputFixture.setTool('pen'));
    const same = async () => {
      const [pa, pb] = [await objects(a), await objects(b)];
      const key = (o: { id: string; points: number[] }) => `${o.id}:${o.points.join(',')}`;
      return JSON.stringify(pa.map(key).sort()) === JSON.stringify(pb.map(key).sort()) && !pa.some((o) => o.id === target.id);
    };
    const end = Date.now() + 10_000;
    while (!(await same())) {
      if (Date.now() > end) throw new Error('the pages never agreed after erasing');
      await new Promise((r) => setTimeout(r, 100));
    }
    const pieces = (await objects(a)).filter((o) => o.groupId === target.groupId || o.groupId === target.id);
    expect(pieces.length).toBeGreaterThanOrEqual(2);
    expect(pieces.every((p) => p.ink.length === p.points.length / 2)).toBe(true);
  });

  it('shows the laser of page A in page B and lets it fade', async () => {
    await a.page.evaluate(() => window.inputFixture.setTool('laser'));
    await stroke(a, wave(10, 400, 700, 20), 'mouse');
    await a.page.evaluate(() => window.inputFixture.setTool('pen'));
    const fx = await until(b, 'the laser in B', () => window.inputFixture.effects().trails.find((t) => t.n >= 5) ?? null, null);
    expect(fx.uid).toBe(a.uid);
    const laser: Region = [360, 630, 700, 130];
    expect(await inkPixels(b, 'live', laser)).toBeGreaterThan(0);
    if (shots) await b.page.screenshot({ path: join(shots, 'laser-b.png') });
    await new Promise((r) => setTimeout(r, 1700));
    expect((await b.page.evaluate(() => window.inputFixture.effects())).trails).toEqual([]);
    // The faded trail leaves both live layers clear.
    for (const c of [a, b]) await until(c, 'a clear live layer after the laser', (r) => window.inputFixture.inkPixels('live', ...r) === 0, laser, 1000);
  });

  it('draws nothing for a palm touch during pen writing or a wide contact', async () => {
    const before = (await objects(a)).length;
    await pointer(a, 'mousePressed', 300, 800, 'pen', 0.6);
    await pointer(a, 'mouseMoved', 320, 805, 'pen', 0.6);
    await touch(a, 'touchStart', [{ id: 1, x: 600, y: 600, radius: 10 }]);
    await touch(a, 'touchMove', [{ id: 1, x: 650, y: 620, radius: 10 }]);
    await touch(a, 'touchEnd', []);
    await pointer(a, 'mouseMoved', 340, 810, 'pen', 0.6);
    await pointer(a, 'mouseReleased', 340, 810, 'pen', 0.6);
    await new Promise((r) => setTimeout(r, 1600));
    // Long after the pen, a contact 80 px wide is a palm too.
    await touch(a, 'touchStart', [{ id: 2, x: 900, y: 600, radius: 40 }]);
    await touch(a, 'touchMove', [{ id: 2, x: 950, y: 620, radius: 40 }]);
    await touch(a, 'touchEnd', []);
    await until(b, 'the pen stroke in B', (n) => window.inputFixture.objects().length > n, before);
    await new Promise((r) => setTimeout(r, 500));
    const added = (await objects(b)).slice(before);
    expect(added).toHaveLength(1);
    expect(added[0]!.points.slice(0, 2)).toEqual([300, 800]);
  });

  it('still draws with a finger once the pen has rested', async () => {
    const before = (await objects(a)).length;
    await new Promise((r) => setTimeout(r, 1600));
    await touch(a, 'touchStart', [{ id: 3, x: 1200, y: 300, radius: 5 }]);
    for (let i = 1; i <= 10; i++) await touch(a, 'touchMove', [{ id: 3, x: 1200 + 10 * i, y: 300 + 3 * i, radius: 5 }]);
    await touch(a, 'touchEnd', []);
    await until(b, 'the finger stroke in B', (n) => window.inputFixture.objects().length > n, before);
  });

  it('paints the stroke in progress on both pages\' live layers, then only on the static layer', async () => {
    const region: Region = [680, 320, 480, 130];
    const path = wave(50, 720, 385, 8);
    // The stroke short of its end, where B keeps A's pen tip for a while after pen-up.
    const ink: Region = [680, 320, 410, 130];
    expect([await inkPixels(a, 'static', region), await inkPixels(b, 'static', region)]).toEqual([0, 0]);
    await pointer(a, 'mousePressed', path[0]![0], path[0]![1], 'pen', 0.7);
    for (const [x, y] of path.slice(1)) await pointer(a, 'mouseMoved', x, y, 'pen', 0.7);
    // The pen is still down: the ink is on both live layers and in neither page.
    await new Promise((r) => setTimeout(r, 150));
    const liveA = await until(a, 'ink on the live layer of A', (r) => window.inputFixture.inkPixels('live', ...r), region);
    const liveB = await until(b, 'ink on the live layer of B', ([r, want]) => {
      const n = window.inputFixture.inkPixels('live', ...r);
      return n >= want ? n : 0;
    }, [region, 0.8 * liveA] as const);
    if (shots) await Promise.all([a.page.screenshot({ path: join(shots, 'live-ink-a.png') }), b.page.screenshot({ path: join(shots, 'live-ink-b.png') })]);
    expect([await inkPixels(a, 'static', region), await inkPixels(b, 'static', region)]).toEqual([0, 0]);

    const last = path[path.length - 1]!;
    await pointer(a, 'mouseReleased', last[0], last[1], 'pen', 0.7);
    for (const c of [a, b]) {
      await until(c, 'the stroke on the static layer and a clear live layer', ([r, live]) => window.inputFixture.inkPixels('static', ...r) > 0 && window.inputFixture.inkPixels('live', ...live) === 0, [region, ink] as const);
    }
    if (shots) await Promise.all([a.page.screenshot({ path: join(shots, 'live-ink-a-after.png') }), b.page.screenshot({ path: join(shots, 'live-ink-b-after.png') })]);
    // The committed stroke covers what the live one did: pen-up does not make it jump.
    const [staticA, staticB] = [await inkPixels(a, 'static', region), await inkPixels(b, 'static', region)];
    expect(Math.abs(staticA - liveA) / liveA).toBeLessThan(0.1);
    expect(Math.abs(staticB - staticA) / staticA).toBeLessThan(0.05);
    // With nothing live left, page A stops painting: the server's late acknowledgement may still
    // repaint the stroke's area once, but within a few seconds 300 ms pass without a frame.
    const framesNow = async () => (await a.page.evaluate(() => window.inputFixture.paints())).frames;
    let quiet = false;
    for (let i = 0; i < 10 && !quiet; i++) {
      const before = await framesNow();
      await new Promise((r) => setTimeout(r, 300));
      quiet = (await framesNow()) === before;
    }
    expect(quiet).toBe(true);
  });

  it('rings a look-here of page A on page B\'s live layer until it has lived its time', async () => {
    // At the last point of A's laser, where nothing else is live by now.
    const ring: Region = [480, 630, 200, 200];
    expect(await inkPixels(b, 'live', ring)).toBe(0);
    await a.page.evaluate(() => window.inputFixture.lookHere());
    await until(b, 'the ring in B', (r) => window.inputFixture.inkPixels('live', ...r) > 0, ring);
    if (shots) await b.page.screenshot({ path: join(shots, 'look-here-b.png') });
    await new Promise((r) => setTimeout(r, 2000));
    for (const c of [a, b]) await until(c, 'a clear live layer after the look-here', (r) => window.inputFixture.inkPixels('live', ...r) === 0, ring, 1000);
  });

  it('shows the presenter pointer of page A on page B while A hovers, and takes it away when switched off', async () => {
    const spot: Region = [940, 690, 400, 120];
    await a.page.evaluate(() => window.inputFixture.showPointer(true));
    const p = await a.at(1000, 750);
    await a.cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: p.x, y: p.y, buttons: 0, pointerType: 'mouse' });
    await until(b, 'the pointer in B', (r) => window.inputFixture.inkPixels('live', ...r) > 0, spot);
    if (shots) await b.page.screenshot({ path: join(shots, 'pointer-b.png') });
    await a.page.evaluate(() => window.inputFixture.showPointer(false));
    await until(b, 'no pointer in B', (r) => window.inputFixture.inkPixels('live', ...r) === 0, spot);
  });
});
