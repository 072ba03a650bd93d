// Text drafts, author tags and the stage against the school server: the lead teacher and the
// teaching assistant each on the class board screen in Chromium, a student of the class on the
// student surface, and a further device of the lead teacher that types (the board screen has no
// text editor of its own yet). A draft shows on other boards while it is typed and goes on commit
// or when its typist falls silent; a student's ink gets a name tag that fades; the stage follows
// the staff's picks, a removed tab takes the class back to the board and closes the students' tab
// connections; two staff changing the stage at once end on one source with one loser told.
import 'fake-indexeddb/auto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ops } from '@norvanta/classroom-kit/board/model/index';
import { CLOSE_TAB_HIDDEN } from '@norvanta/classroom-kit/board/sync/index';
import type { ServerFrame } from '@norvanta/classroom-kit/board/wire/index';
import { launchChromium } from '../support/browser';
import { graphqlRequest, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import { BoardConnection, StudentClient } from '../support/studentClient';
import { staffBoardDevice } from '../support/teacherDevice';
import { liveLessonLinksPrinted, openClassBoard } from './classBoardPage';

const NOW = '2026-12-14T09:00:00+07:00';
const DEVICE = 'd'.repeat(43);
let browser: Browser;
let server: RunningSchoolServer;
let dataDir: string;
let teacher: Page;
let assistant: Page;
let token = '';
let sessionId = '';
let boardId = '';
let pageId = '';
let student: StudentClient;
let studentBoard: BoardConnection;
const wsUrl = () => server.url.replace(/^http/, 'ws');

const asTeacher = async (query: string, variables: Record<string, unknown> = {}) => {
  const r = await graphqlRequest(server.url, query, variables, { Authorization: `Bearer ${token}`, 'X-Norvanta-Device': DEVICE });
  if (r.body.errors?.length) throw new Error(`${query.slice(0, 40)}: ${JSON.stringify(r.body.errors)}`);
  return r.body.data ?? {};
};

/** Pixels of the live layer that are drawn, and the strongest opacity among them (0…255). */
function liveInk(page: Page): Promise<{ count: number; maxAlpha: number }> {
  return page.evaluate(() => {
    const c = document.querySelector<HTMLCanvasElement>('canvas[data-layer="live"]');
    const g = c?.getContext('2d');
    if (!c || !g || c.width === 0) return { count: 0, maxAlpha: 0 };
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let count = 0;
    let maxAlpha = 0;
    for (let i = 3; i < d.length; i += 4) {
      if (d[i]! > 0) count += 1;
      if (d[i]! > maxAlpha) maxAlpha = d[i]!;
    }
    return { count, maxAlpha };
  });
}

const isOp = (kind: string, match: (f: ServerFrame) => boolean = () => true) => (f: ServerFrame) =>
  f.kind.case === 'opBroadcast' && f.kind.value.op?.kind.case === kind && match(f);
const stageOf = (f: ServerFrame): string => {
  if (f.kind.case !== 'opBroadcast' || f.kind.value.op?.kind.case !== 'setStageSource') return '';
  const src = f.kind.value.op.kind.value.source;
  return src.case === 'boardId' ? src.value : '';
};

/** A material of the subject as a tab of the class board (hidden from students when added). */
async function addTab(fileName: string): Promise<string> {
  const subjectId = ((await asTeacher('query S($id: ID!) { classSession(id: $id) { subjectId } }', { id: sessionId })).classSession as { subjectId: string }).subjectId;
  const link = (await asTeacher('mutation M($s: ID!, $u: String!) { addMediaLink(subjectId: $s, url: $u) { id } }', { s: subjectId, u: `https://example.org/${fileName}` })).addMediaLink as { id: string };
  const tab = (await asTeacher('mutation T($b: ID!, $m: ID!, $k: String!) { addMaterialTab(boardId: $b, materialId: $m, idempotencyKey: $k) { boardId } }', { b: boardId, m: link.id, k: crypto.randomUUID() })).addMaterialTab as { boardId: string };
  return tab.boardId;
}

async function picker(page: Page, source: string): Promise<void> {
  await page.locator(`[data-testid="stage-picker"] [data-source="${source}"]`).click();
}

const audienceOf = (page: Page) => page.getByTestId('stage-picker').getAttribute('data-audience');

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'norvanta-board-stage-'));
  server = await startSchoolServer({ now: NOW, dataDir });
  await liveLessonLinksPrinted(server);
  ({ token, sessionId } = await teacherInLiveLesson(server, 'Toán', DEVICE));
  const ensured = (await asTeacher('mutation E($id: ID!) { ensureBoard(sessionId: $id) { id currentPageId } }', { id: sessionId })).ensureBoard as { id: string; currentPageId: string };
  boardId = ensured.id;
  pageId = ensured.currentPageId;
  student = await StudentClient.signIn(server.url, 'hs.4a.02', 'hocsinh-4a');
  const waiting = await student.enter(sessionId);
  await asTeacher('mutation A($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }', { s: sessionId, e: [waiting.entryId] });
  await student.enter(sessionId);
  ({ board: studentBoard } = await student.openBoard(boardId));
  browser = await launchChromium();
  teacher = await openClassBoard(browser, server);
  assistant = await openClassBoard(browser, server, 'trợ giảng');
});

afterAll(async () => {
  studentBoard?.close();
  await browser?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('text drafts and author tags', () => {
  it('shows a draft on other boards as it is typed, and takes it away on commit or when the typist falls silent', async () => {
    const typist = await staffBoardDevice(server.url, token, DEVICE, sessionId, { coreLive: false, core: null });
    typist.engine.setTool('text');
    typist.engine.tapText(400, 300);
    let typed = '';
    for (const ch of 'Bài 4') {
      typed += ch;
      typist.engine.updateText(typed);
      await new Promise((r) => setTimeout(r, 120));
    }
    // The student's board hears the box grow, frame by frame, newest revision last.
    const texts: string[] = [];
    for (;;) {
      const f = await studentBoard.inbox.next((x) => x.kind.case === 'textDraft', 'a draft frame');
      if (f.kind.case === 'textDraft') texts.push(f.kind.value.props?.text ?? '');
      if (texts.at(-1) === 'Bài 4') break;
    }
    expect(texts.every((t, i) => i === 0 || t.length >= texts[i - 1]!.length)).toBe(true);
    await expect.poll(async () => (await liveInk(assistant)).count, { timeout: 5000 }).toBeGreaterThan(0);

    typist.engine.finishText();
    const end = await studentBoard.inbox.next((x) => x.kind.case === 'textDraft' && x.kind.value.end, 'the end frame');
    const commit = await studentBoard.inbox.next(isOp('addObject'), 'the committed box');
    expect(end.kind.case === 'textDraft' && commit.kind.case === 'opBroadcast' && commit.kind.value.op?.kind.case === 'addObject' && commit.kind.value.op.kind.value.object?.id).toBe(
      end.kind.case === 'textDraft' ? end.kind.value.id : '',
    );
    await expect.poll(async () => (await liveInk(assistant)).count, { timeout: 5000 }).toBe(0);

    // A second box whose typist goes silent (its device stops; its socket stays): gone after 6 s.
    typist.engine.tapText(400, 600);
    typist.engine.updateText('đang gõ');
    await expect.poll(async () => (await liveInk(assistant)).count, { timeout: 5000 }).toBeGreaterThan(0);
    typist.engine.dispose();
    const silentAt = Date.now();
    await expect.poll(async () => (await liveInk(assistant)).count, { timeout: 10_000, interval: 200 }).toBe(0);
    expect(Date.now() - silentAt).toBeGreaterThan(4000);
    typist.sync.stop();
  });

  it("tags a student's ink with their name and lets the tag fade", async () => {
    const teacherBoard = (await BoardConnection.open(wsUrl(), `bearer.${token}`, boardId)).board;
    expect((await teacherBoard.submit(ops.setPermission([student.accountId], false, { add: [student.accountId] }))).kind.case).toBe('ack');
    expect((await teacherBoard.submit(ops.setBoardOptions({ showAuthors: true }))).kind.case).toBe('ack');
    await studentBoard.next('permChanged');
    const stroke = { id: crypto.randomUUID(), type: 1, groupId: '', zKey: 'z1', props: { color: 'blue', size: 4, points: [100, 100, 400, 220] } };
    expect((await studentBoard.submit(ops.addObject(pageId, stroke))).kind.case).toBe('ack');
    // Fresh ink: the tag at full strength; 9 s later down to its floor: pill and name each at
    // 0.35, which on top of each other cover 0.35 + 0.35 × 0.65 ≈ 0.58 (≈ 147 of 255).
    await expect.poll(async () => (await liveInk(assistant)).maxAlpha, { timeout: 5000 }).toBeGreaterThan(200);
    await new Promise((r) => setTimeout(r, 9500));
    const faded = await liveInk(assistant);
    expect(faded.count).toBeGreaterThan(0);
    expect(faded.maxAlpha).toBeLessThan(160);
    expect((await teacherBoard.submit(ops.setBoardOptions({ showAuthors: false }))).kind.case).toBe('ack');
    teacherBoard.close();
  });
});

describe('the stage', () => {
  let tabA = '';
  let tabB = '';

  it("puts a tab on the stage from the teacher's picker, the student's board follows, then back to the board", async () => {
    tabA = await addTab('bai-hat.mp3');
    tabB = await addTab('video-bai-4');
    await expect.poll(() => teacher.locator(`[data-source="${tabA}"]`).count(), { timeout: 10_000 }).toBe(1);
    await picker(teacher, tabA); // hidden: shown, then projected
    const onTab = await studentBoard.inbox.next(isOp('setStageSource'), 'the stage moving to the tab', 10_000);
    expect(stageOf(onTab)).toBe(tabA);
    const { board: tabBoard, hello } = await student.openBoard(tabA);
    expect(hello.kind.case).toBe('helloOk');
    await expect.poll(() => audienceOf(assistant), { timeout: 10_000 }).toBe(tabA);

    await picker(teacher, boardId);
    const back = await studentBoard.inbox.next(isOp('setStageSource'), 'the stage back on the board', 10_000);
    expect(stageOf(back)).toBe(boardId);
    await expect.poll(() => audienceOf(teacher), { timeout: 10_000 }).toBe(boardId);
    tabBoard.close();
  });

  it("moves the stage back when the tab on it is removed and closes the student's tab connection with 4411", async () => {
    await picker(teacher, tabA);
    expect(stageOf(await studentBoard.inbox.next(isOp('setStageSource'), 'the stage on the tab', 10_000))).toBe(tabA);
    const { board: tabBoard } = await student.openBoard(tabA);
    expect(((await asTeacher('mutation R($t: ID!) { removeMaterialTab(tabBoardId: $t) }', { t: tabA })).removeMaterialTab)).toBe(true);
    expect(stageOf(await studentBoard.inbox.next(isOp('setStageSource'), 'the stage back on the board', 10_000))).toBe(boardId);
    await expect.poll(() => tabBoard.inbox.closed?.code, { timeout: 10_000 }).toBe(CLOSE_TAB_HIDDEN);
    await expect.poll(() => audienceOf(teacher), { timeout: 10_000 }).toBe(boardId);
    await expect.poll(() => teacher.locator(`[data-source="${tabA}"]`).count(), { timeout: 10_000 }).toBe(0);
  });

  it('ends a race between two staff on the later source on both screens, and tells the one who lost', async () => {
    const tabC = await addTab('trang-web-bai-4');
    await expect.poll(() => teacher.locator(`[data-source="${tabC}"]`).count(), { timeout: 10_000 }).toBe(1);
    // Tab C shown to students (projected once), then tab B on the stage.
    await picker(teacher, tabC);
    await expect.poll(() => audienceOf(assistant), { timeout: 10_000 }).toBe(tabC);
    await picker(teacher, tabB);
    await expect.poll(() => audienceOf(assistant), { timeout: 10_000 }).toBe(tabB);
    await new Promise((r) => setTimeout(r, 3500)); // out of the race window of the moves above
    await Promise.all([picker(teacher, boardId), picker(assistant, tabC)]);
    await expect.poll(async () => [await audienceOf(teacher), await audienceOf(assistant)], { timeout: 10_000 }).toSatisfy(
      (a: (string | null)[]) => a[0] === a[1] && a[0] !== tabB,
    );
    // The stage the later command left: the device whose own command landed first lost.
    const final = await audienceOf(teacher);
    const loser = final === boardId ? assistant : teacher;
    const winner = loser === teacher ? assistant : teacher;
    await expect.poll(() => loser.getByTestId('stage-notice').getAttribute('data-key'), { timeout: 5000 }).toMatch(/^mediaRaceLost/);
    const told = (await winner.getByTestId('stage-notice').count()) > 0 ? await winner.getByTestId('stage-notice').getAttribute('data-key') : '';
    expect(told).not.toMatch(/^mediaRaceLost/);
  });
});
