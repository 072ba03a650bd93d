// A whole class in headless Chromium against the school server and its media server: the demo
// teacher enters from My Day, a student (the test's own client, with livekit-client in a page of
// its own for video) waits in the lobby and is let in, both see each other's camera, the teacher
// writes on the class board and the student's board connection receives it, the room is locked,
// the student is removed and let back in, the teacher reloads mid-class, and ends the class: the
// student's media ends with ROOM_DELETED, the board refuses later strokes and My Day shows the
// ended card.
import { createHmac, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ops } from '@norvanta/classroom-kit/board/model/index';
import { RejectReason } from '@norvanta/classroom-kit/board/wire/index';
import { launchChromium } from '../support/browser';
import { repoRoot } from '../support/hostProcess';
import { startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import { StudentClient, StudentRefusal } from '../support/studentClient';
import { signInDemoTeacher } from '../support/teacherPage';
import { dragOnBoard } from '../render/classBoardPage';

const NOW = '2026-12-14T09:00:00+07:00';
const SECRET = randomBytes(24).toString('base64url');
const shots = join(repoRoot, 'build', 'e2e-shots', 'room');
const clientBundle = readFileSync(join(dirname(createRequire(import.meta.url).resolve('livekit-client')), 'livekit-client.umd.js'), 'utf8');

// The student's media token, minted as the school mints tokens (the student app's own join is not
// part of this client).
function mint(identity: string, name: string, room: string): string {
  const b64 = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const now = Math.floor(Date.now() / 1000);
  const input = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ iss: 'norvanta-school', sub: identity, name, nbf: now, exp: now + 3600, video: { roomJoin: true, room } })}`;
  return `${input}.${createHmac('sha256', SECRET).update(input).digest('base64url')}`;
}

let server: RunningSchoolServer;
let browser: Browser;

beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  server = await startSchoolServer({ now: NOW, mediaSecret: SECRET, mediaPingTimeout: 3 });
  browser = await launchChromium([
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
    '--allow-loopback-in-peer-connection',
    '--disable-features=LocalNetworkAccessChecks',
  ]);
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

async function signedInTeacher(): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('teacher page error', e.message));
  await signInDemoTeacher(page, server);
  return page;
}

/** A page of the student's own with livekit-client, connected to the class's media room with a camera. */
async function studentMedia(identity: string, name: string, room: string): Promise<Page> {
  const page = await browser.newPage();
  await page.route('**/student-media', (route) =>
    route.fulfill({ contentType: 'text/html', body: `<!doctype html><html><body><script>${clientBundle}</script></body></html>` }),
  );
  await page.goto(`${server.url}/student-media`);
  const joined = await page.evaluate(
    async ({ url, token }) => {
      const LK = (window as any).LivekitClient;
      const room = new LK.Room({ adaptiveStream: false, dynacast: false });
      (window as any).room = room;
      (window as any).left = null;
      room.on(LK.RoomEvent.Disconnected, (reason: unknown) => ((window as any).left = LK.DisconnectReason[reason as number] ?? String(reason)));
      try {
        await room.connect(url, token, { autoSubscribe: true });
        await room.localParticipant.setCameraEnabled(true);
        return 'ok';
      } catch (e: any) {
        return `${e?.name} ${e?.message}`;
      }
    },
    { url: `ws://127.0.0.1:${server.port}`, token: mint(identity, name, room) },
  );
  expect(joined).toBe('ok');
  return page;
}

const receivesVideoOf = (page: Page, identity: string) =>
  page.evaluate((who) => {
    const p = (window as any).room.remoteParticipants.get(who);
    return !!p && [...p.trackPublications.values()].some((t: any) => t.kind === 'video' && t.isSubscribed && t.track);
  }, identity);

describe('the teacher room', () => {
  it('runs a class from My Day through the lobby, the lock, a removal and a reload to its end', async () => {
    const page = await signedInTeacher();
    const { sessionId } = await teacherInLiveLesson(server, 'Toán', `assistant-room-${'k'.repeat(24)}`, 'trợ giảng');

    // My Day → the device check → "Vào lớp" → the room.
    await page.locator('[data-testid="lesson-card"][data-subject="toan-4a"] [data-testid="entry-button"]').first().click();
    const joinButton = page.getByTestId('join-button');
    await expect.poll(() => joinButton.getAttribute('aria-disabled'), { timeout: 30_000 }).toBe('false');
    await joinButton.click();
    await page.getByTestId('teacher-room').waitFor({ timeout: 30_000 });
    await expect.poll(() => page.getByTestId('room-count').innerText()).toBe('0/25 học sinh trong lớp');

    // A student asks to come in and waits; the teacher lets them in from the lobby.
    const student = await StudentClient.signIn(server.url, 'hs.4a.02', 'hocsinh-4a');
    const channel = await student.openChannel(sessionId);
    const waiting = await student.enter(sessionId);
    expect(waiting.status).toBe('WAITING');
    await expect.poll(() => page.getByTestId('lobby-pill').innerText(), { timeout: 10_000 }).toBe('1 em đang chờ');
    await page.getByTestId('lobby-pill').click();
    await page.getByTestId('lobby-popup').waitFor();
    await page.screenshot({ path: join(shots, 'lobby.png') });
    await page.getByTestId('lobby-admit').click();
    expect((await channel.next('admitted', 10_000)).entry_id).toBe(waiting.entryId);
    expect(await student.enter(sessionId)).toMatchObject({ status: 'IN_ROOM', reason: 'ADMITTED' });
    await expect.poll(() => page.getByTestId('lobby-pill').count()).toBe(0);

    // Video both ways: the student's tile on the teacher's grid, the teacher's camera at the student.
    const media = await studentMedia(student.accountId, student.fullName, sessionId);
    await page.getByTestId('mode-class').click();
    const tile = page.locator(`[data-testid="grid-tile"][data-identity="${student.accountId}"]`);
    await expect.poll(() => tile.getAttribute('data-video'), { timeout: 20_000 }).toBe('on');
    const teacherId = await page.locator('[data-testid="grid-tile"]').first().getAttribute('data-identity');
    await expect.poll(() => receivesVideoOf(media, teacherId!), { timeout: 20_000 }).toBe(true);
    await expect.poll(() => page.getByTestId('room-count').innerText()).toBe('1/25 học sinh trong lớp');
    await page.screenshot({ path: join(shots, 'grid.png') });

    // The class board on the stage: the teacher's stroke reaches the student's board.
    const boardId = await student.sessionBoard(sessionId);
    expect(boardId).toBeTruthy();
    const { board } = await student.openBoard(boardId!);
    await page.getByTestId('mode-board').click();
    await page.getByTestId('board-frame').waitFor();
    await dragOnBoard(page, [200, 160], [520, 220], 30);
    const stroke = await board.inbox.next(
      (f) => f.kind.case === 'opBroadcast' && f.kind.value.op?.kind.case === 'addObject',
      "the teacher's stroke on the student's board",
      10_000,
    );
    expect(stroke.kind.case === 'opBroadcast' && stroke.kind.value.op?.kind.case).toBe('addObject');
    await page.screenshot({ path: join(shots, 'board.png') });

    // Locked: nobody new comes in; the student in class may come back.
    await page.getByTestId('dock-students').click();
    await page.getByTestId('panel-roster').waitFor();
    await page.getByTestId('lock-switch').check();
    await page.getByTestId('lock-pill').waitFor();
    const late = await StudentClient.signIn(server.url, 'hs.4a.03', 'hocsinh-4a');
    await expect(late.enter(sessionId)).rejects.toEqual(new StudentRefusal('ROOM_LOCKED'));
    await student.leave(sessionId);
    expect(await student.enter(sessionId)).toMatchObject({ status: 'IN_ROOM', reason: 'REJOIN' });
    await page.screenshot({ path: join(shots, 'roster.png') });

    // Removed, then let back in.
    const row = page.locator(`[data-testid="roster-row"][data-account="${student.accountId}"]`);
    await row.getByTestId('roster-remove').click();
    await page.getByTestId('confirm-remove').getByTestId('confirm-go').click();
    await channel.next('participant.removed', 10_000);
    await expect.poll(() => media.evaluate(() => (window as any).left), { timeout: 10_000 }).toBe('PARTICIPANT_REMOVED');
    await page.getByTestId('roster-tab-left').click();
    await row.getByTestId('roster-readmit').click();
    await page.getByTestId('confirm-readmit').getByTestId('confirm-go').click();
    await channel.next('participant.readmitted', 10_000);
    expect(await student.enter(sessionId)).toMatchObject({ status: 'IN_ROOM', reason: 'READMITTED' });
    await media.close();
    const back = await studentMedia(student.accountId, student.fullName, sessionId);

    // A reload mid-class comes back into the room.
    await page.reload();
    await page.getByTestId('teacher-room').waitFor({ timeout: 30_000 });
    await page.getByTestId('lock-pill').waitFor();
    await expect.poll(() => receivesVideoOf(back, teacherId!), { timeout: 20_000 }).toBe(true);
    const { board: studentBoard } = await student.openBoard(boardId!);

    // The end for everyone: confirmation, the grace countdown, then the ended page.
    await page.getByTestId('dock-end').click();
    await page.getByTestId('end-confirm').waitFor();
    await page.getByTestId('end-go').click();
    await page.getByTestId('end-grace').waitFor();
    await page.getByTestId('end-now').click();
    await page.getByTestId('room-ended').waitFor({ timeout: 20_000 });
    expect((await channel.next('session.ended', 10_000)).reason).toBe('TEACHER');
    await expect.poll(() => back.evaluate(() => (window as any).left), { timeout: 10_000 }).toBe('ROOM_DELETED');
    const pageId = stroke.kind.case === 'opBroadcast' ? (stroke.kind.value.op?.pageId ?? '') : '';
    const lateStroke = { id: crypto.randomUUID(), type: 1, groupId: '', zKey: 'b0', props: { color: 'blue', size: 4, points: [100, 100, 140, 120] } };
    const refused = await studentBoard.submit(ops.addObject(pageId, lateStroke));
    expect(refused.kind.case === 'reject' && refused.kind.value.reason).toBe(RejectReason.BOARD_CLOSED);
    await page.screenshot({ path: join(shots, 'ended.png') });

    // Home: the ended card with its review.
    await page.getByTestId('ended-home').click();
    await page.getByTestId('my-day').waitFor();
    // The banner of this device's end, and the ended card with its review (below the cards to come).
    await expect.poll(() => page.getByText('Đã kết thúc buổi Toán').count(), { timeout: 10_000 }).toBe(1);
    const ended = page.locator('[data-testid="lesson-card"][data-subject="toan-4a"] [data-testid="review-button"]');
    await expect.poll(() => ended.count(), { timeout: 10_000 }).toBe(1);
    await page.screenshot({ path: join(shots, 'home.png') });
    await back.close();
  }, 240_000);
});
