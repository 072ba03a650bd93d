// The class board in two Chromium pages of the application against the school server: the lead
// teacher and the teaching assistant open the live lesson's board from their join links (through
// the room check's way in). The teacher's zoom and mini-map moves reach the assistant's screen
// smoothed, within the send cadence; the page strip shows thumbnails drawn by the renderer.
import 'fake-indexeddb/auto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { resolve } from 'node:path';
import { startBoardCore } from '@norvanta/classroom-kit/board/core/index';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { liveLessonLinksPrinted, openClassBoard } from './classBoardPage';
import { startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import { staffBoardDevice } from '../support/teacherDevice';

const NOW = '2026-12-14T09:00:00+07:00';
let browser: Browser;
let server: RunningSchoolServer;
let dataDir: string;
const shots = process.env.NORVANTA_SHOTS;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'norvanta-board-follow-'));
  server = await startSchoolServer({ now: NOW, dataDir });
  await liveLessonLinksPrinted(server);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

/** A press on a control, with the mouse. */
async function press(page: Page, testId: string): Promise<void> {
  await page.getByTestId(testId).click();
}

/**
 * A third device of the lead teacher writes on the class board meanwhile: strokes from the
 * handwriting fixture, a highlighter and shapes, committed through its own engine and socket.
 */
async function writeOnBoard(): Promise<() => void> {
  await startBoardCore();
  const device = 'w'.repeat(43);
  const { token, sessionId } = await teacherInLiveLesson(server, 'Toán', device);
  const { engine, sync } = await staffBoardDevice(server.url, token, device, sessionId);
  const { strokes } = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../conformance/board_core/handwriting.json'), 'utf8')) as { strokes: { points: number[] }[] };
  const draw = (points: number[]) => {
    engine.beginStroke(points[0]!, points[1]!);
    for (let i = 2; i + 1 < points.length; i += 2) engine.moveStroke(points[i]!, points[i + 1]!);
    engine.endStroke();
  };
  for (const [i, st] of strokes.slice(0, 24).entries()) {
    engine.setColor(['black', 'blue', 'red', 'black'][i % 4]!);
    draw(st.points.map((v, k) => (k % 2 === 0 ? 60 + ((v * 0.6 + (i % 6) * 240) % 1500) : 60 + ((v * 0.5 + Math.floor(i / 6) * 180) % 780))));
  }
  engine.setTool('highlight');
  engine.setColor('yellow');
  draw([120, 520, 700, 520]);
  engine.setTool('shape');
  engine.setShape('rect');
  draw([900, 480, 1300, 760]);
  await expect.poll(() => sync.getState().pending, { timeout: 10_000 }).toBe(0);
  return () => {
    engine.dispose();
    sync.stop();
  };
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
    const stopWriting = await writeOnBoard();
    const teacher = await openClassBoard(browser, server, 'giáo viên', shots);
    const assistant = await openClassBoard(browser, server, 'trợ giảng', shots);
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
      el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: r.left + 0.9 * r.width, clientY: r.top + 0.85 * r.height }));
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
    // The page strip shows the page's thumbnail drawn by the renderer.
    await expect.poll(() => teacher.getByTestId('page-thumb').first().locator('img').getAttribute('src').catch(() => null), { timeout: 10_000 }).toMatch(/^data:image\/png;base64,/);
    if (shots) await teacher.screenshot({ path: join(shots, 'board-teacher-fit.png') });
    stopWriting();
  });
});
