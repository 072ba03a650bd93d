// The device check and the join in the desktop host under Xvfb — the engine teachers use — with
// the engine's fake camera and a tone as the microphone: the preview, the meter, the network
// bars from a probe room of the school's media server, and "Vào lớp" into the room.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, clickScript, fillScript, textScript, waitFor, passSchoolStep } from '../support/cdp';
import { forgetKeyringSession, hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

// The desktop build talks to the local school server's default address.
const SCHOOL_PORT = 58081;
const work = mkdtempSync(join(tmpdir(), 'norvanta-host-check-'));
const tone = join(work, 'tone.wav');
const shots = process.env.NORVANTA_SHOTS ?? work;

let server: RunningSchoolServer;
let environment: HostEnvironment;
let host: StartedHost | undefined;

beforeAll(async () => {
  execFileSync('sox', ['-n', '-r', '48000', '-c', '1', tone, 'synth', '60', 'sine', '440', 'vol', '0.3']);
  server = await startSchoolServer({ port: SCHOOL_PORT, now: '2026-12-14T09:00:00+07:00' });
  environment = hostEnvironment(19341);
  forgetKeyringSession(environment);
  environment.env.QTWEBENGINE_CHROMIUM_FLAGS = [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${tone}`,
    '--autoplay-policy=no-user-gesture-required',
    '--allow-loopback-in-peer-connection',
  ].join(' ');
}, 60_000);

afterAll(async () => {
  if (host) await stopHost(host);
  await server?.stop();
  if (!process.env.NORVANTA_SHOTS) rmSync(work, { recursive: true, force: true });
});

const attr = (testId: string, name: string) =>
  `document.querySelector('[data-testid=${JSON.stringify(testId)}]')?.getAttribute(${JSON.stringify(name)}) ?? null`;

it('checks the devices and joins the class in the host’s own engine', async () => {
  host = startHost(environment);
  const target = await waitForPage(environment.debugPort, (t) => t.url.startsWith('norvanta-app://localhost/'), 'the main window');
  const page = await CdpPage.connect(target);
  try {
    await passSchoolStep(page, 'demo');
    await waitFor('the login step', () => page.evaluate<boolean>(fillScript('username-input', 'gv.lan')));
    await page.evaluate(fillScript('password-input', 'Lop4A-Norvanta'));
    await page.evaluate(clickScript('submit-button'));
    await waitFor('My Day', () => page.evaluate<boolean>(clickScript('entry-button')), 30_000);
    await waitFor('the device check', () => page.evaluate<boolean>(`document.querySelector('#room-check-title')?.textContent === 'Kiểm tra thiết bị'`));

    // The engine's camera plays in the tile, the tone moves the meter, the probe gives bars.
    await waitFor('camera frames', () =>
      page.evaluate<boolean>(`(() => { const v = document.querySelector('[data-testid="self-video"]'); return !!v && v.videoWidth > 0 && v.getVideoPlaybackQuality().totalVideoFrames > 5; })()`),
    );
    const snap = async (name: string) => {
      const shot = await page.send<{ data: string }>('Page.captureScreenshot', { format: 'png' });
      writeFileSync(join(shots, name), Buffer.from(shot.data, 'base64'));
    };
    const bars = await waitFor('the meter', async () => {
      const value = Number(await page.evaluate<string | null>(attr('mic-meter', 'data-bars')));
      return value >= 1 ? value : null;
    }).catch(async (e) => {
      await snap('device-check-host-failed.png');
      throw e;
    });
    expect(bars).toBeGreaterThanOrEqual(1);
    const level = await waitFor('network bars', () => page.evaluate<string | null>(attr('net-bars', 'data-level')), 30_000);
    expect(level).toMatch(/^[123]$/);
    // The speaker tune played through the engine's output; the question is answered.
    await waitFor('the speaker question', () => page.evaluate<boolean>(clickScript('spk-yes')), 20_000);
    expect(await waitFor('the ready line', () => page.evaluate<string | null>(textScript('check-ready')))).toContain('Mic');
    await snap('device-check-host.png');

    await waitFor('an armed join button', () => page.evaluate<boolean>(`document.querySelector('[data-testid="join-button"]')?.getAttribute('aria-disabled') === 'false'`));
    await page.evaluate(clickScript('join-button'));
    await waitFor('the room', () => page.evaluate<boolean>(`location.pathname === '/lop/toan-4a' && !!document.querySelector('[data-testid="teacher-room"]')`), 30_000);
  } finally {
    page.close();
  }
});
