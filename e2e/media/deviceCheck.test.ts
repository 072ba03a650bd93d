// The device check before a class in headless Chromium with fake devices (a steady tone as the
// microphone), against the school server and its media server: from My Day into the check, its
// live preview, meter, speaker question and network bars from a real probe room, joining with a
// token into the room, a second device of the same teacher taking the class over, and a blocked
// camera that still lets the teacher in with the camera off.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM } from '../support/browser';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

const NOW = '2026-12-14T09:00:00+07:00';
const work = mkdtempSync(join(tmpdir(), 'norvanta-device-check-'));
const tone = join(work, 'tone.wav');
/** Where the screenshots go (looked at by hand); kept when NORVANTA_SHOTS names a folder. */
const shots = process.env.NORVANTA_SHOTS ?? work;

let server: RunningSchoolServer;
let browser: Browser;

beforeAll(async () => {
  execFileSync('sox', ['-n', '-r', '48000', '-c', '1', tone, 'synth', '60', 'sine', '440', 'vol', '0.3']);
  server = await startSchoolServer({ now: NOW, mediaPingTimeout: 3 });
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection',
      '--autoplay-policy=no-user-gesture-required', `--use-file-for-fake-audio-capture=${tone}`,
    ],
  });
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (!process.env.NORVANTA_SHOTS) rmSync(work, { recursive: true, force: true });
});

async function signedIn(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error', e.message));
  await page.goto(`${server.url}/`);
  await page.getByTestId('code-input').fill('demo');
  await expect.poll(() => page.getByTestId('next-button').isEnabled()).toBe(true);
  await page.getByTestId('next-button').click();
  await page.getByTestId('username-input').fill('gv.lan');
  await page.getByTestId('password-input').fill('Lop4A-Norvanta');
  await page.getByTestId('submit-button').click();
  await page.getByTestId('my-day').waitFor();
  return page;
}

/** From the live Toán card of My Day into its device check. */
async function intoCheck(page: Page): Promise<void> {
  await page.getByTestId('entry-button').first().click();
  await page.waitForURL(/\/lop\/toan-4a\/kiem-tra$/);
  await page.getByRole('heading', { name: 'Kiểm tra thiết bị' }).waitFor({ timeout: 20_000 });
}

/** Presses "Vào lớp" once it takes presses, and returns the join's answer. */
async function pressJoin(page: Page): Promise<{ outcome: string; token: unknown }> {
  const join = page.getByTestId('join-button');
  await expect.poll(() => join.getAttribute('aria-disabled')).toBe('false');
  const answer = page.waitForResponse((r) => (r.request().postData() ?? '').includes('"operationName":"ClassroomJoinSession"'));
  await join.click();
  const body = (await (await answer).json()) as { data: { joinClassSession: { outcome: string; token: unknown } } };
  return body.data.joinClassSession;
}

const meterBars = (page: Page) => page.getByTestId('mic-meter').first().getAttribute('data-bars').then(Number);

describe('the device check', () => {
  let first: BrowserContext;
  let second: BrowserContext;
  let a: Page;
  let b: Page;

  it('shows the camera, a moving meter and network bars from a probe, then joins into the room', async () => {
    first = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    a = await signedIn(first);
    await intoCheck(a);

    // A live preview: frames of the fake camera keep arriving in the tile.
    const frames = () => a.getByTestId('self-video').evaluate((v: HTMLVideoElement) => (v.videoWidth > 0 ? v.getVideoPlaybackQuality().totalVideoFrames : 0));
    await expect.poll(frames, { timeout: 15_000 }).toBeGreaterThan(0);
    const before = await frames();
    await expect.poll(frames).toBeGreaterThan(before + 5);

    // The tone is heard: the microphone is fine and its meter shows the level.
    await expect.poll(() => a.getByTestId('check-ready').innerText(), { timeout: 15_000 }).toContain('Mic');
    await expect.poll(() => meterBars(a)).toBeGreaterThanOrEqual(1);

    // The network item measured over a probe room of the media server.
    await expect.poll(() => a.getByTestId('net-bars').first().getAttribute('data-level'), { timeout: 20_000 }).toMatch(/^[123]$/);
    expect(await a.getByTestId('room-check').innerText()).not.toContain('Chưa đo được mạng');

    // The tune was played; hearing it folds the speaker away.
    await a.getByTestId('spk-yes').click();
    await expect.poll(() => a.getByTestId('check-ready').innerText()).toMatch(/Mic · Camera · Loa · Mạng đều ổn\./);
    await a.screenshot({ path: join(shots, 'device-check-ready.png') });

    const answer = await pressJoin(a);
    expect(answer.outcome).toBe('TOKEN');
    await a.waitForURL(/\/lop\/toan-4a$/);
    // The room took the join over (its media session connects with the token).
    await a.getByTestId('teacher-room').waitFor({ timeout: 20_000 });
  });

  it('a second device of the teacher is asked, takes the class over, and the first is told it moved', async () => {
    second = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    b = await signedIn(second);
    await intoCheck(b);
    await b.getByTestId('spk-yes').click({ timeout: 15_000 });
    const answer = await pressJoin(b);
    expect(answer.outcome).toBe('OTHER_DEVICE_IN_ROOM');
    const dialog = b.getByTestId('switch-dialog');
    await dialog.waitFor();
    expect(await dialog.innerText()).toMatch(/Bạn đang dạy trên .+\. Chuyển sang máy này\?/);
    await b.screenshot({ path: join(shots, 'device-check-switch.png') });
    await b.getByTestId('switch-go').click();
    await b.waitForURL(/\/lop\/toan-4a$/);

    await a.getByTestId('room-switched').waitFor({ timeout: 20_000 });
    expect(await a.getByTestId('room-switched').innerText()).toContain('Bạn đã chuyển sang máy khác');
  });

  it('a blocked camera shows the blocked band and still lets the teacher in with the camera off', async () => {
    // The first device again, in a browser that grants the microphone only: the camera's
    // permission request is refused.
    const state = await first.storageState();
    await first.close();
    const strict = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--use-fake-device-for-media-stream',
        '--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required', `--use-file-for-fake-audio-capture=${tone}`,
      ],
    });
    first = await strict.newContext({ viewport: { width: 1280, height: 800 }, storageState: state, permissions: ['microphone'] });
    a = await first.newPage();
    await a.goto(`${server.url}/`);
    await a.getByTestId('my-day').waitFor();
    await intoCheck(a);
    const band = a.getByTestId('perm-band');
    await band.waitFor({ timeout: 15_000 }).catch(async (e) => {
      await a.screenshot({ path: join(shots, 'device-check-blocked-failed.png') });
      throw e;
    });
    expect(await band.innerText()).toContain('Trình duyệt đang chặn camera');
    expect(await a.getByTestId('check-cam').innerText()).toContain('Máy chưa cho Norvanta dùng camera.');
    await a.screenshot({ path: join(shots, 'device-check-blocked.png') });

    // The other device is in the class: this one takes it back, with the camera off.
    const answer = await pressJoin(a);
    expect(answer.outcome).toBe('OTHER_DEVICE_IN_ROOM');
    await a.getByTestId('switch-go').click();
    await a.waitForURL(/\/lop\/toan-4a$/);
    expect(JSON.parse((await a.evaluate(() => sessionStorage.getItem('norvanta.edu.roomMedia'))) ?? '{}')).toEqual({ micOn: true, camOn: false });
    await b.getByTestId('room-switched').waitFor({ timeout: 20_000 });
    await first.close();
    await second.close();
    await strict.close();
  });
});
