// The class board's tool rail in the application, driven with the mouse in Chromium against the
// school server: pen strokes in two inks and sizes, the eraser cutting across both, undo and redo.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';
import { dragOnBoard, liveLessonLinksPrinted, openClassBoard } from './classBoardPage';

let browser: Browser;
let server: RunningSchoolServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'norvanta-board-tools-'));
  server = await startSchoolServer({ now: '2026-12-14T09:00:00+07:00', dataDir });
  await liveLessonLinksPrinted(server);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

const strokeCount = async (page: Page) => Number(/(\d+)\D*$/.exec((await page.locator('.board-screen__canvas').getAttribute('aria-label')) ?? '')?.[1]);

const drag = dragOnBoard;

describe('board tools', () => {
  it('writes in the chosen ink and size, erases across strokes, and undoes and redoes the erase', async () => {
    const page = await openClassBoard(browser, server);
    expect(await page.getByTestId('tool-pen').getAttribute('aria-checked')).toBe('true');
    expect(await page.getByTestId('undo').isDisabled()).toBe(true);

    await drag(page, [200, 150], [520, 150]);
    await page.getByTestId('ink-red').click();
    await page.getByTestId('size-thick').click();
    expect(await page.getByTestId('ink-red').getAttribute('aria-checked')).toBe('true');
    await drag(page, [200, 300], [520, 300]);
    await expect.poll(() => strokeCount(page)).toBe(2);

    // The eraser's path crosses both strokes in their middles: each is cut in two.
    await page.getByTestId('tool-eraser').click();
    expect(await page.getByTestId('ink-red').count()).toBe(0);
    await drag(page, [360, 80], [360, 380], 24);
    await expect.poll(() => strokeCount(page)).toBe(4);

    await page.getByTestId('undo').click();
    await expect.poll(() => strokeCount(page)).toBe(2);
    await page.getByTestId('redo').click();
    await expect.poll(() => strokeCount(page)).toBe(4);
  });
});
