// Two board clients in Chromium pages on one class board of the school server: the lead teacher
// and the assistant, each in its own page with the input layer on a board surface, driven with
// DevTools input events (mouse, touch, pen with pressure and tilt).
import { ensureBoardInit } from '../support/boardRead';
import { join } from 'node:path';
import type { Browser, CDPSession, Page } from 'playwright-core';
import { bundle, openBundle } from '../support/bundle';
import { repoRoot } from '../support/hostProcess';
import { graphqlRequest, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';

/**
 * Chromium switches for pages served from memory on the school server's loopback origin: such a
 * page counts as public, and its sockets to the loopback address would be refused.
 */
export const LOOPBACK_PAGE_ARGS = ['--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessChecks,BlockInsecurePrivateNetworkRequests'] as const;

export interface BoardClient {
  readonly page: Page;
  readonly cdp: CDPSession;
  readonly uid: string;
  /** Client px of a board point. */
  at(x: number, y: number): Promise<{ x: number; y: number }>;
}

let files: Map<string, string> | null = null;

export async function openClient(browser: Browser, server: RunningSchoolServer, linkRole: string, device: string, render: 'gpu' | 'gl' | '2d' = '2d', trapWorker = false): Promise<BoardClient> {
  files ??= await bundle(join(repoRoot, 'e2e', 'input', 'fixture.ts'));
  const { token, sessionId } = await teacherInLiveLesson(server, 'Toán', device, linkRole);
  const headers = { Authorization: `Bearer ${token}`, 'X-Norvanta-Device': device };
  const me = await graphqlRequest(server.url, '{ me { id } }', {}, headers);
  const uid = (me.body.data?.me as { id: string }).id;
  const { init, headSeq } = await ensureBoardInit(server.url, sessionId, headers);
  const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
  page.on('pageerror', (e) => console.error(`[${linkRole}] ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') console.error(`[${linkRole}] ${m.text()}`);
  });
  await openBundle(page, files, server.url);
  await page.evaluate((o) => window.inputFixture.open(o), { init, headSeq, token, device, uid, isTeacher: true, render, trapWorker });
  await page.waitForFunction(() => window.inputFixture.ready(), undefined, { timeout: 20_000 }).catch(async (e) => {
    throw new Error(`${linkRole}'s board never got ready: ${JSON.stringify(await page.evaluate(() => window.inputFixture.status()))}`, { cause: e });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  const at = async (x: number, y: number) => {
    const f = await page.evaluate(() => window.inputFixture.frame());
    return { x: f.left + (x / 1600) * f.width, y: f.top + (y / 900) * f.height };
  };
  return { page, cdp, uid, at };
}

export type PointerType = 'mouse' | 'pen';

/** One mouse or pen event at a board point (pen: pressure and tilt). */
export async function pointer(c: BoardClient, type: 'mousePressed' | 'mouseMoved' | 'mouseReleased', x: number, y: number, pointerType: PointerType, pressure = 0.5): Promise<void> {
  const p = await c.at(x, y);
  await c.cdp.send('Input.dispatchMouseEvent', {
    type,
    x: p.x,
    y: p.y,
    button: 'left',
    buttons: type === 'mouseReleased' ? 0 : 1,
    clickCount: type === 'mouseMoved' ? 0 : 1,
    pointerType,
    ...(pointerType === 'pen' ? { force: pressure, tiltX: 25, tiltY: -10 } : {}),
  });
}

/** A stroke along board points, one event per point. */
export async function stroke(c: BoardClient, points: [number, number][], pointerType: PointerType, between?: (i: number) => Promise<void>): Promise<void> {
  const [first, ...rest] = points as [[number, number], ...[number, number][]];
  await pointer(c, 'mousePressed', first[0], first[1], pointerType, 0.7);
  for (let i = 0; i < rest.length; i++) {
    const [x, y] = rest[i]!;
    await pointer(c, 'mouseMoved', x, y, pointerType, 0.7);
    await between?.(i);
  }
  const [lx, ly] = points[points.length - 1]!;
  await pointer(c, 'mouseReleased', lx, ly, pointerType, 0.7);
}

/** A touch event at board points, with a contact radius (px). */
export async function touch(c: BoardClient, type: 'touchStart' | 'touchMove' | 'touchEnd', points: { id: number; x: number; y: number; radius: number }[]): Promise<void> {
  const touchPoints = await Promise.all(
    points.map(async (p) => {
      const q = await c.at(p.x, p.y);
      return { x: q.x, y: q.y, id: p.id, radiusX: p.radius, radiusY: p.radius, force: 0.5 };
    }),
  );
  await c.cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : touchPoints });
}

/** Waits until `read(arg)` in the page answers something truthy. */
export async function until<T, A>(c: BoardClient, what: string, read: (arg: A) => T, arg: A, ms = 10_000): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  for (;;) {
    const v = (await c.page.evaluate(read as never, arg as never)) as T;
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
