// My Day in Chromium against the school server with a fixed "now": the demo teacher's cards,
// and the polling that follows a session opening while the page is shown.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { repoRoot } from '../support/hostProcess';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';
import { signInDemoTeacher } from '../support/teacherPage';

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

async function signedInPage(server: RunningSchoolServer): Promise<{ page: Page; myDayReads: number[] }> {
  const page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
  const myDayReads: number[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/edu/graphql') && (request.postData() ?? '').includes('"operationName":"ClassroomMyDay"')) {
      myDayReads.push(Date.now());
    }
  });
  await signInDemoTeacher(page, server);
  return { page, myDayReads };
}

const cards = (page: Page) =>
  page.getByTestId('lesson-card').evaluateAll((nodes) =>
    nodes.map((node) => ({
      subject: node.getAttribute('data-subject'),
      state: node.querySelector('[data-testid="lesson-state-label"]')?.textContent?.trim(),
      button: (node.querySelector('[data-testid="entry-button"]') ?? node.querySelector('[data-testid="review-button"]'))?.textContent?.trim(),
      enabled: !(node.querySelector('[data-testid="entry-button"]') as HTMLButtonElement | null)?.disabled,
      summary: node.querySelector('[data-testid="summary-line"]')?.textContent?.trim() ?? null,
    })),
  );

describe('My Day', () => {
  it('shows the demo teacher’s day in order, with the action that matters on each card', async () => {
    const server = await startSchoolServer({ now: '2026-12-14T09:00:00+07:00' });
    try {
      const { page } = await signedInPage(server);
      await expect.poll(() => page.getByTestId('day-count').innerText()).toBe('Hôm nay thứ hai, 14/12 — bạn có 6 buổi học.');
      await expect.poll(async () => (await cards(page)).at(-1)?.summary).toBe('Tham gia 23/25 · 14 sao');
      expect(await cards(page)).toEqual([
        { subject: 'toan-4a', state: 'Đang học', button: 'Kiểm tra và vào lớp', enabled: true, summary: null },
        { subject: 'tieng-anh-5b', state: 'Sắp bắt đầu', button: 'Còn 10 phút', enabled: false, summary: null },
        { subject: 'toan-4a', state: 'Sắp bắt đầu', button: 'Còn 45 phút', enabled: false, summary: null },
        { subject: 'khoa-hoc-5b', state: 'Sắp bắt đầu', button: 'Mở lúc 11:15', enabled: false, summary: null },
        // A partner channel's session that was never held: nothing to enter or review.
        { subject: 'tieng-anh-5b', state: 'Không diễn ra', button: undefined, enabled: true, summary: null },
        { subject: 'tieng-viet-4a', state: 'Đã học xong', button: 'Xem lại buổi học', enabled: true, summary: 'Tham gia 23/25 · 14 sao' },
      ]);

      // The club's session of the same subject shares the morning lesson's preparation, and
      // names the channel that created it.
      const club = page.getByTestId('lesson-card').nth(2);
      expect(await club.getByTestId('prep-line').innerText()).toContain('Dùng chung phần soạn với buổi 08:50');
      expect(await club.innerText()).toContain('Do CLB Toán Norvanta tạo');

      // Entering goes through the device check of that class.
      await page.getByTestId('entry-button').first().click();
      await page.waitForURL(/\/lop\/toan-4a\/kiem-tra$/);
    } finally {
      await server.stop();
    }
  });

  it('polls every 10 s once a session opens while shown, and not at all while hidden', async () => {
    // A day whose only coming lesson opens 15 s after the server starts.
    const dir = mkdtempSync(join(tmpdir(), 'norvanta-seed-'));
    const seed = JSON.parse(readFileSync(join(repoRoot, 'server/demo/school.json'), 'utf8'));
    seed.timetable.today = [
      { subject: 'tieng-viet-4a', title: 'Đã học', startOffsetMinutes: -120, durationMinutes: 40 },
      { subject: 'toan-4a', title: 'Sắp mở', startOffsetMinutes: 16, durationMinutes: 40 },
    ];
    writeFileSync(join(dir, 'school.json'), JSON.stringify(seed));
    const server = await startSchoolServer({ now: '2026-12-14T08:59:45+07:00', seed: join(dir, 'school.json') });
    try {
      const { page, myDayReads } = await signedInPage(server);
      const toan = page.locator('[data-testid="lesson-card"][data-subject="toan-4a"] [data-testid="entry-button"]');
      await expect.poll(() => toan.isDisabled()).toBe(true);

      // The button opens by itself (no reload), and the next read switches polling to 10 s.
      await expect.poll(() => toan.isEnabled(), { timeout: 90_000, interval: 1000 }).toBe(true);
      const before = myDayReads.length;
      await expect.poll(() => myDayReads.length, { timeout: 80_000, interval: 1000 }).toBeGreaterThanOrEqual(before + 3);
      const gaps = myDayReads.slice(-3).map((t, i, all) => (i === 0 ? 0 : t - all[i - 1]!)).slice(1);
      for (const gap of gaps) expect(gap).toBeLessThan(15_000);

      // Hidden: no reads. Shown again: one read at once.
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      const hiddenAt = myDayReads.length;
      await page.waitForTimeout(25_000);
      expect(myDayReads.length).toBe(hiddenAt);
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await expect.poll(() => myDayReads.length, { timeout: 3000 }).toBe(hiddenAt + 1);
    } finally {
      await server.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }, 240_000);
});
