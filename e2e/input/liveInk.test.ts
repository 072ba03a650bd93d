// Pen, mouse and finger on a board in Chromium, live on a second page: the lead teacher writes in
// page A and the assistant watches in page B, both on one class board of the school server, with
// input sent through the DevTools protocol as the platform would deliver it.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';
import { LOOPBACK_PAGE_ARGS, openClient, pointer, stroke, touch, until, type BoardClient } from './boardClients';

let browser: Browser;
let server: RunningSchoolServer;
let a: BoardClient;
let b: BoardClient;

const objects = (c: BoardClient) => c.page.evaluate(() => window.inputFixture.objects());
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
    await new Promise((r) => setTimeout(r, 1700));
    expect((await b.page.evaluate(() => window.inputFixture.effects())).trails).toEqual([]);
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
});
