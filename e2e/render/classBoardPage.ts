// The live Toán lesson's class board in a Chromium page of the application, opened as a given
// role through the join link the school server printed and the room check's way in.
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { waitFor } from '../support/cdp';
import { joinToken, printedJoinLinks, type RunningSchoolServer } from '../support/schoolServer';

/** Waits until the server has printed the join links of the lesson going on now (the assistant's is last). */
export async function liveLessonLinksPrinted(server: RunningSchoolServer): Promise<void> {
  await waitFor('the join links of the live lesson', async () => server.output().includes('(đang học), trợ giảng'), 10_000, 100);
}

/**
 * Opens the board. The join link's page is left for a page of its own: it offers the desktop
 * application through the system, which holds that page's mouse input here.
 */
export async function openClassBoard(browser: Browser, server: RunningSchoolServer, role = 'giáo viên', shots?: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const joining = await context.newPage();
  await joining.goto(`${server.url}/j/${joinToken(printedJoinLinks(server.output()), 'Toán', 'đang học', role)}`);
  const page = await context.newPage();
  try {
    await waitFor('the device check of the join link', async () => /\/kiem-tra$/.test(joining.url()), 20_000, 100);
    // The device check of the class is shown; its room is the address without the check's part.
    await joining.getByTestId('room-check').waitFor({ timeout: 20_000 });
    await page.goto(joining.url().replace(/\/kiem-tra$/, ''));
    await page.getByTestId('board-screen').waitFor({ timeout: 20_000 });
    await page.getByTestId('zoom-pct').waitFor({ timeout: 20_000 });
  } catch (e) {
    if (shots) await joining.screenshot({ path: join(shots, `failed-${role}.png`) });
    throw e;
  } finally {
    await joining.close();
  }
  return page;
}

/** A mouse stroke on the board's frame from one point to another (frame pixels), in `steps` moves. */
export async function dragOnBoard(page: Page, from: [number, number], to: [number, number], steps = 40): Promise<void> {
  const frame = (await page.getByTestId('board-frame').boundingBox())!;
  const at = (i: number): [number, number] => [frame.x + from[0] + ((to[0] - from[0]) * i) / steps + 0.3, frame.y + from[1] + ((to[1] - from[1]) * i) / steps + 0.2];
  await page.mouse.move(...at(0));
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) await page.mouse.move(...at(i));
  await page.mouse.up();
}
