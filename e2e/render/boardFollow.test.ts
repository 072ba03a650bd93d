// The class board in two Chromium pages of the application against the school server: the lead
// teacher and the teaching assistant open the live lesson's board from their join links (through
// the room check's way in). The teacher's zoom and mini-map moves reach the assistant's screen
// smoothed, within the send cadence; the page strip shows thumbnails drawn by the renderer.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { joinToken, printedJoinLinks, startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

const NOW = '2026-12-14T09:00:00+07:00';
let browser: Browser;
let server: RunningSchoolServer;
let dataDir: string;
const shots = process.env.NORVANTA_SHOTS;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'norvanta-board-follow-'));
  server = await startSchoolServer({ now: NOW, dataDir });
  const end = Date.now() + 10_000;
  while (!server.output().includes('(đang học), trợ giảng') && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

/** Opens the live Toán lesson's board as the given role, through the join link and the room check's way in. */
async function boardAs(role: string): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const token = joinToken(printedJoinLinks(server.output()), 'Toán', 'đang học', role);
  await page.goto(`${server.url}/j/${token}`);
  try {
    await expect.poll(() => page.url(), { timeout: 20_000 }).toMatch(/\/kiem-tra$/);
    // The room check's way in leads to the class board.
    const enter = await page.getByTestId('pending-next').getAttribute('href', { timeout: 20_000 });
    await page.goto(`${server.url}${enter}`);
    await page.getByTestId('board-screen').waitFor({ timeout: 20_000 });
    await page.getByTestId('zoom-pct').waitFor({ timeout: 20_000 });
  } catch (e) {
    if (shots) await page.screenshot({ path: join(shots, `failed-${role}.png`) });
    throw e;
  }
  return page;
}

/**
 * A press on a control. Pages opened through a join link take no mouse input from the test
 * driver here (its clicks reach no element), so the press is made on the element itself.
 */
async function press(page: Page, testId: string): Promise<void> {
  await page.getByTestId(testId).evaluate((el) => (el as HTMLElement).click());
}

/** The zoom percentages the page shows, one per animation frame, for `ms`. */
function watchPercent(page: Page, ms: number): Promise<number[]> {
  return page.evaluate(
    (span) =>
      new Promise<number[]>((resolve) => {
        const seen: number[] = [];
        const start = performance.now();
        const step = () => {
          const el = document.querySelector('[data-testid="zoom-pct"]');
          seen.push(Number.parseInt(el?.textContent ?? '0', 10));
          if (performance.now() - start < span) requestAnimationFrame(step);
          else resolve(seen);
        };
        requestAnimationFrame(step);
      }),
    ms,
  );
}

describe('following the teacher on the class board', () => {
  it('the teacher’s zoom and moves reach the assistant, smoothed', async () => {
    const teacher = await boardAs('giáo viên');
    const assistant = await boardAs('trợ giảng');
    expect(await teacher.getByTestId('zoom-pct').innerText()).toBe('100%');
    if (shots) await teacher.screenshot({ path: join(shots, 'board-teacher.png') });

    const watching = watchPercent(assistant, 2500);
    await press(teacher, 'zoom-in');
    await press(teacher, 'zoom-in');
    await expect.poll(() => teacher.getByTestId('zoom-pct').innerText(), { timeout: 3000 }).toBe('150%');
    const seen = await watching;
    // The assistant's view glides there: values between the two, then the teacher's zoom.
    expect(seen.at(-1)).toBe(150);
    expect(seen.some((p) => p > 100 && p < 150 && p !== 125)).toBe(true);

    // A press on the teacher's mini map moves the frame; the assistant's frame follows.
    await teacher.getByTestId('mini-map').evaluate((el) => {
      const r = el.getBoundingClientRect();
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: r.left + 150, clientY: r.top + 80 }));
    });
    // Frame corners in % of the page; views travel in tenths of a unit, so within 0.01 %.
    const frameOf = (p: Page) =>
      p.getByTestId('mini-map').locator('.mini-map__frame').evaluate((el) => [(el as HTMLElement).style.left, (el as HTMLElement).style.top].map((v) => Math.round(Number.parseFloat(v) * 100)));
    const want = await frameOf(teacher);
    expect(want).not.toEqual([0, 0]);
    await expect.poll(() => frameOf(assistant), { timeout: 5000 }).toEqual(want);
    if (shots) {
      await teacher.screenshot({ path: join(shots, 'board-teacher-zoomed.png') });
      await assistant.screenshot({ path: join(shots, 'board-assistant.png') });
    }

    // Back to the whole page from the percentage button, on both.
    await press(teacher, 'zoom-pct');
    await expect.poll(() => assistant.getByTestId('zoom-pct').innerText(), { timeout: 5000 }).toBe('100%');
  });
});
