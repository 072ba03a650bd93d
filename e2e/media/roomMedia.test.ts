// The room's media session (the kit's own, over the unmodified livekit-client) in headless
// Chromium against the school server's media server: the teacher publishes and receives a
// student; cutting the teacher's media connection makes the session give up after its
// reconnect window (shortened here) with `lost`, shows the media-interruption notice while the
// room asks again, and a fresh join brings video back. Also the top bar of a narrow window with
// a notice too long for it, photographed for review.
import { randomBytes, createHmac } from 'node:crypto';
import { readFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer, connect as tcpConnect, type Server, type Socket } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { bundle, openBundle } from '../support/bundle';
import { graphqlRequest, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';
import type {} from './roomFixture';

const NOW = '2026-12-14T09:00:00+07:00';
const SECRET = randomBytes(24).toString('base64url');
const WINDOW_MS = 4000;
const clientBundle = readFileSync(join(dirname(createRequire(import.meta.url).resolve('livekit-client')), 'livekit-client.umd.js'), 'utf8');
const shots = process.env.NORVANTA_SHOTS_DIR;

let browser: Browser;
let files: Map<string, string>;
let css = '';

beforeAll(async () => {
  files = await bundle(resolve(import.meta.dirname, 'roomFixture.tsx'));
  css = [...files].filter(([name]) => name.endsWith('.css')).map(([, text]) => text).join('\n');
  browser = await launchChromium([
    '--disable-features=LocalNetworkAccessChecks',
    '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection',
    '--autoplay-policy=no-user-gesture-required',
  ]);
}, 180_000); // bundling the kit with React takes a while on a busy machine

afterAll(async () => {
  await browser?.close();
});

// Camera and microphone need a secure page: the media test serves the fixture on the server's loopback origin.
async function fixturePage(width = 1280, height = 800, origin?: string): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height } });
  page.on('pageerror', (e) => console.error('page error', e.message));
  await openBundle(page, files, origin);
  if (css) await page.addStyleTag({ content: css });
  return page;
}

async function until<T>(what: string, probe: () => Promise<T | null | undefined | false>, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 150));
  }
}

describe('the room notice slot', () => {
  it('keeps a short notice in an 804 px top bar, and drops one too long for it below the bar, clear of the roster panel', async () => {
    const page = await fixturePage(804, 600);
    await page.evaluate(() => window.roomFixture.topBar({ text: 'Đã mở phòng chờ' }));
    await until('the short notice in the bar', async () => (await page.locator('.rc-notice-slot').getAttribute('data-inbar')) === 'true');
    const short = await page.getByTestId('room-notice').boundingBox();
    expect(short!.y + short!.height).toBeLessThanOrEqual(56);
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: join(shots, 'room-notice-804-inbar.png') });
    }
    await page.evaluate(() =>
      window.roomFixture.topBar({ text: 'Mạng đang yếu nên chưa bật được. Bấm Camera để thử lại.', kind: 'warn', action: { label: 'Thử lại', onClick: () => {} } }),
    );
    const slot = page.locator('.rc-notice-slot');
    await until('the notice placed', async () => (await slot.getAttribute('data-inbar')) === 'false');
    const notice = await page.getByTestId('room-notice').boundingBox();
    const panel = await page.locator('[data-panel]').boundingBox();
    expect(notice!.y).toBeGreaterThanOrEqual(56);
    expect(notice!.x + notice!.width).toBeLessThanOrEqual(panel!.x);
    expect(await page.getByRole('status').first().getAttribute('aria-live')).toBe('polite');
    if (shots) {
      await page.screenshot({ path: join(shots, 'room-notice-804-dropped.png') });
    }
    await page.close();
  });
});

// A TCP relay in front of the media server's signalling port that can be cut and refused.
async function startRelay(port: number) {
  const open = new Set<Socket>();
  let down = false;
  const server: Server = createServer((client) => {
    if (down) return client.destroy();
    const upstream = tcpConnect(port, '127.0.0.1');
    for (const s of [client, upstream]) {
      open.add(s);
      s.on('close', () => open.delete(s));
      s.on('error', () => s.destroy());
    }
    client.pipe(upstream).pipe(client);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  const address = server.address();
  return {
    port: typeof address === 'object' && address ? address.port : 0,
    cut() {
      down = true;
      for (const s of open) s.destroy();
    },
    restore() {
      down = false;
    },
    close: () => new Promise<void>((r) => server.close(() => r())),
  };
}

function mint(identity: string, room: string) {
  const b64 = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const now = Math.floor(Date.now() / 1000);
  const input = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ iss: 'norvanta-school', sub: identity, name: identity, nbf: now, exp: now + 3600, video: { roomJoin: true, room } })}`;
  return `${input}.${createHmac('sha256', SECRET).update(input).digest('base64url')}`;
}

describe('the room media session against the media server', () => {
  let server: RunningSchoolServer;
  let relay: Awaited<ReturnType<typeof startRelay>>;

  beforeAll(async () => {
    server = await startSchoolServer({ now: NOW, mediaSecret: SECRET, mediaPingTimeout: 3 });
    relay = await startRelay(server.port);
  });
  afterAll(async () => {
    await relay?.close();
    await server?.stop();
  });

  it('publishes and receives, gives up a dead connection with lost, shows the interruption and comes back on a new join', async () => {
    const device = 'r'.repeat(43);
    const { token: login, sessionId } = await teacherInLiveLesson(server, 'Toán', device);
    const join = async () => {
      const joined = await graphqlRequest(
        server.url,
        'mutation J($s: ID!) { joinClassSession(subjectId: "", switchDevice: false, sessionId: $s) { outcome token { livekitUrl token } } }',
        { s: sessionId },
        { Authorization: `Bearer ${login}`, 'X-Norvanta-Device': device },
      );
      const r = joined.body.data?.joinClassSession as { outcome: string; token: { token: string } } | undefined;
      expect(r?.outcome, JSON.stringify(joined.body)).toBe('TOKEN');
      return { url: `ws://127.0.0.1:${relay.port}`, token: r!.token.token };
    };

    // A student publishing camera and microphone with the plain client.
    const student = await browser.newPage();
    await student.route('**/student', (route) =>
      route.fulfill({ contentType: 'text/html', body: `<!doctype html><html><body><script>${clientBundle}</script></body></html>` }),
    );
    await student.goto(`${server.url}/student`);
    const joined = await student.evaluate(
      async ({ url, token }) => {
        const LK = (window as any).LivekitClient;
        const room = new LK.Room();
        (window as any).room = room;
        await room.connect(url, token);
        await room.localParticipant.setMicrophoneEnabled(true);
        await room.localParticipant.setCameraEnabled(true);
        return room.localParticipant.identity as string;
      },
      { url: `ws://127.0.0.1:${server.port}`, token: mint('kid-1', sessionId) },
    );
    expect(joined).toBe('kid-1');

    const teacher = await fixturePage(1280, 800, server.url);
    await teacher.evaluate((ms) => window.roomFixture.teacher(ms), WINDOW_MS);
    const first = await join();
    await teacher.evaluate((c) => window.roomFixture.connect(c), first);
    const read = () => teacher.evaluate(() => window.roomFixture.read());
    let last: unknown = null;

    const live = await until('the teacher connected, publishing and receiving the student', async () => {
      const r = await read();
      const kid = r.remotes.find((p) => p.identity === 'kid-1');
      last = r;
      return r.state === 'connected' && r.local?.micOn && r.local.camOn && kid?.camOn && r.videos.some((v) => v.identity === 'kid-1' && v.width > 0) && r;
    }).catch((e: Error) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    });
    expect(live.notice).toBeNull();
    expect(live.audio).toBe(1);
    expect(live.bars).toMatch(/^[123]$/);
    await until('the student receiving the teacher', () =>
      student.evaluate(() => {
        for (const p of (window as any).room.remoteParticipants.values()) {
          for (const pub of p.trackPublications.values()) if (pub.kind === 'video' && pub.track) return true;
        }
        return false;
      }),
    );
    await until('the student getting bars', async () => (await read()).remotes.find((p) => p.identity === 'kid-1')?.quality, 10_000);

    // The teacher's media connection dies and stays dead.
    relay.cut();
    await until('reconnecting', async () => (await read()).state === 'reconnecting', 10_000);
    const gaveUp = await until('the session giving up with lost', async () => {
      const r = await read();
      return r.left.length > 0 && r;
    }, WINDOW_MS + 10_000);
    expect(gaveUp.left.map((l) => l.reason)).toEqual(['lost']);
    expect(gaveUp.left[0]!.at - gaveUp.left[0]!.lostSince!).toBeGreaterThanOrEqual(WINDOW_MS - 50);
    expect(gaveUp.notice).toBe('mediaDown');
    expect(gaveUp.bars).toBe('none');
    expect(gaveUp.noticeText).toContain('Đường truyền hình và tiếng đang gián đoạn');

    // The room asks the school server again and gets a new token: media comes back.
    relay.restore();
    await teacher.evaluate((c) => window.roomFixture.connect(c), await join());
    const back = await until('connected again with the student', async () => {
      const r = await read();
      return r.state === 'connected' && r.videos.some((v) => v.identity === 'kid-1' && v.width > 0) && r;
    });
    expect(back.notice).toBeNull();
    expect(back.left.map((l) => l.reason)).toEqual(['lost']);
    await teacher.close();
    await student.close();
  });
});
