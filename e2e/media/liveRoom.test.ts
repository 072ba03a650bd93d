// The school server as the media server of a class, with the unmodified livekit-client in
// headless Chromium (fake camera and microphone): joining with the token of joinClassSession,
// publishing and receiving, leave reasons, refused tokens, subscription permissions and data.
import { createHmac, randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM } from '../support/browser';
import { graphqlRequest, startSchoolServer, teacherInLiveLesson, type RunningSchoolServer } from '../support/schoolServer';

const NOW = '2026-12-14T09:00:00+07:00';
const SECRET = randomBytes(24).toString('base64url');
// The package's browser bundle, beside its main module (the package does not export the file itself).
const clientBundle = readFileSync(join(dirname(createRequire(import.meta.url).resolve('livekit-client')), 'livekit-client.umd.js'), 'utf8');

// A token as the school mints it (the test plays the school for participants other than the teacher).
function mint(identity: string, room: string, grant: Record<string, unknown> = {}, lifetimeS = 3600, key = 'norvanta-school', secret = SECRET, alg = 'HS256') {
  const b64 = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const now = Math.floor(Date.now() / 1000);
  const input = `${b64({ alg, typ: 'JWT' })}.${b64({ iss: key, sub: identity, name: identity, nbf: now, exp: now + lifetimeS, video: { roomJoin: true, room, ...grant } })}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

const browserArgs = [
  '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  // The harness page is served by the test, not from the loopback server it connects to.
  '--disable-features=LocalNetworkAccessChecks',
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection',
  '--autoplay-policy=no-user-gesture-required',
];

let server: RunningSchoolServer;
let browser: Browser;

async function openPage(on: Browser = browser): Promise<Page> {
  const page = await on.newPage();
  await page.route('**/media-harness', (route) =>
    route.fulfill({ contentType: 'text/html', body: `<!doctype html><html><body><script>${clientBundle}</script></body></html>` }),
  );
  page.on('pageerror', (e) => console.error('page error', e.message));
  await page.goto(`${server.url}/media-harness`);
  return page;
}

// Connects the page's room; resolves with the room's own sid, or the connection error's text.
async function connect(page: Page, token: string, url = `ws://127.0.0.1:${server.port}`) {
  return page.evaluate(
    async ({ url, token }) => {
      const LK = (window as any).LivekitClient;
      const room = new LK.Room({ adaptiveStream: false, dynacast: false });
      (window as any).room = room;
      (window as any).left = null;
      (window as any).data = [];
      room.on(LK.RoomEvent.Disconnected, (reason: unknown) => ((window as any).left = reason));
      room.on(LK.RoomEvent.DataReceived, (payload: Uint8Array, participant: any) =>
        (window as any).data.push({ text: new TextDecoder().decode(payload), from: participant?.identity }),
      );
      try {
        await room.connect(url, token, { autoSubscribe: true });
        return { ok: true, sid: room.localParticipant.sid as string };
      } catch (e: any) {
        return { ok: false, error: `${e?.name} ${e?.reason} ${e?.status} ${e?.message}` };
      }
    },
    { url, token },
  );
}

async function until<T>(what: string, probe: () => Promise<T | null | undefined | false>, ms = 15_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

beforeAll(async () => {
  server = await startSchoolServer({ now: NOW, mediaSecret: SECRET, mediaPingTimeout: 3 });
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: browserArgs });
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

describe('the media server with livekit-client', () => {
  it('refuses bad tokens with NotAllowed', async () => {
    const page = await openPage();
    const cases = [
      ['bad signature', mint('x', 'r', {}, 3600, 'norvanta-school', 'wrong')],
      ['expired', mint('x', 'r', {}, -600)],
      ['alg none', `${mint('x', 'r').split('.').slice(0, 2).join('.').replace(/^[^.]+/, Buffer.from('{"alg":"none"}').toString('base64url'))}.`],
      ['no room', mint('x', '')],
      ['no roomJoin', mint('x', 'r', { roomJoin: false })],
    ];
    for (const [name, token] of cases) {
      const result = await connect(page, token!);
      expect(result.ok, name).toBe(false);
      expect(result.error, name).toMatch(/401/);
    }
    await page.close();
  });

  it('the teacher joins with joinClassSession, publishes, and a second page receives', async () => {
    const { token: login, sessionId } = await teacherInLiveLesson(server, 'Toán', 'm'.repeat(43));
    const joined = await graphqlRequest(
      server.url,
      'mutation J($s: ID!) { joinClassSession(subjectId: "", switchDevice: false, sessionId: $s) { outcome token { livekitUrl token participantId room startMuted } } }',
      { s: sessionId },
      { Authorization: `Bearer ${login}`, 'X-Norvanta-Device': 'm'.repeat(43) },
    );
    const grant = (joined.body.data?.joinClassSession as any)?.token;
    expect((joined.body.data?.joinClassSession as any)?.outcome, JSON.stringify(joined.body)).toBe('TOKEN');
    expect(grant.room).toBe(sessionId);

    const teacher = await openPage();
    const t = await connect(teacher, grant.token, grant.livekitUrl);
    expect(t.ok, t.error).toBe(true);
    await teacher.evaluate(async () => {
      const room = (window as any).room;
      await room.localParticipant.setMicrophoneEnabled(true);
      await room.localParticipant.setCameraEnabled(true);
    });

    const viewer = await openPage();
    const v = await connect(viewer, mint('viewer', sessionId));
    expect(v.ok, v.error).toBe(true);
    await until('remote video playing', () =>
      viewer.evaluate(() => {
        const room = (window as any).room;
        for (const p of room.remoteParticipants.values()) {
          for (const pub of p.trackPublications.values()) {
            if (pub.kind === 'video' && pub.track && !(window as any).videoEl) {
              const el = pub.track.attach();
              el.muted = true;
              document.body.appendChild(el);
              (window as any).videoEl = el;
            }
          }
        }
        const el = (window as any).videoEl as HTMLVideoElement | undefined;
        return !!el && el.videoWidth > 0;
      }),
    );
    const frames = async () => viewer.evaluate(() => ((window as any).videoEl as HTMLVideoElement).getVideoPlaybackQuality().totalVideoFrames);
    const before = await frames();
    await until('frames advancing', async () => (await frames()) > before + 5);
    const audioPackets = async () =>
      viewer.evaluate(async () => {
        const room = (window as any).room;
        const stats = await room.engine.pcManager.subscriber.getStats();
        let packets = 0;
        stats.forEach((s: any) => {
          if (s.type === 'inbound-rtp' && s.kind === 'audio') packets += s.packetsReceived ?? 0;
        });
        return packets;
      });
    const a0 = await audioPackets();
    await until('audio packets rising', async () => (await audioPackets()) > a0 + 10);

    // The same identity again elsewhere: the first page leaves with DUPLICATE_IDENTITY.
    const again = await openPage();
    expect((await connect(again, mint('viewer', sessionId))).ok).toBe(true);
    const reason = await until('viewer pushed out', () => viewer.evaluate(() => (window as any).left));
    const names = await viewer.evaluate(() => (window as any).LivekitClient.DisconnectReason);
    expect(reason).toBe(names.DUPLICATE_IDENTITY);

    // Data reaches only its destinations, stamped with the sender.
    const third = await openPage();
    expect((await connect(third, mint('third', sessionId))).ok).toBe(true);
    await teacher.evaluate(async () => {
      const room = (window as any).room;
      await room.localParticipant.publishData(new TextEncoder().encode('to-viewer'), { reliable: true, destinationIdentities: ['viewer'] });
      await room.localParticipant.publishData(new TextEncoder().encode('to-all'), { reliable: true });
    });
    await until('data at the viewer', () => again.evaluate(() => (window as any).data.length >= 2));
    expect(await again.evaluate(() => (window as any).data)).toEqual([
      { text: 'to-viewer', from: grant.participantId },
      { text: 'to-all', from: grant.participantId },
    ]);
    await until('data at the third', () => third.evaluate(() => (window as any).data.length >= 1));
    expect(await third.evaluate(() => (window as any).data.map((d: any) => d.text))).toEqual(['to-all']);

    for (const page of [teacher, viewer, again, third]) await page.close();
  });

  it('a track blocked by subscription permissions is never received', async () => {
    const room = `perm-${Date.now()}`;
    const publisher = await openPage();
    const connected = await connect(publisher, mint('pub', room));
    expect(connected.ok, connected.error).toBe(true);
    await publisher.evaluate(async () => {
      const room = (window as any).room;
      room.localParticipant.setTrackSubscriptionPermissions(false, [{ participantIdentity: 'allowed', allowAll: true }]);
      await room.localParticipant.setCameraEnabled(true);
    });
    const allowed = await openPage();
    const blocked = await openPage();
    expect((await connect(allowed, mint('allowed', room))).ok).toBe(true);
    expect((await connect(blocked, mint('blocked', room))).ok).toBe(true);
    const videoBytes = (page: Page) =>
      page.evaluate(async () => {
        const stats = await (window as any).room.engine.pcManager.subscriber.getStats();
        let bytes = 0;
        stats.forEach((s: any) => {
          if (s.type === 'inbound-rtp' && s.kind === 'video') bytes += s.bytesReceived ?? 0;
        });
        return bytes;
      });
    await until('video at the allowed page', async () => (await videoBytes(allowed)) > 10_000);
    await new Promise((r) => setTimeout(r, 1500));
    expect(await videoBytes(blocked)).toBe(0);
    const status = await blocked.evaluate(() => {
      for (const p of (window as any).room.remoteParticipants.values()) {
        for (const pub of p.trackPublications.values()) return { permission: pub.permissionStatus, subscribed: pub.isSubscribed };
      }
      return null;
    });
    expect(status).toEqual({ permission: 'not_allowed', subscribed: false });
    for (const page of [publisher, allowed, blocked]) await page.close();
  });

  it('a late joiner receives video, chooses its layer, hears who speaks, and sees others leave', async () => {
    const room = `late-${Date.now()}`;
    const publisher = await openPage();
    expect((await connect(publisher, mint('cam', room))).ok).toBe(true);
    await publisher.evaluate(async () => {
      const LK = (window as any).LivekitClient;
      await (window as any).room.localParticipant.setCameraEnabled(true, { resolution: LK.VideoPresets.h720.resolution });
    });
    const late = await openPage();
    const joinedAt = Date.now();
    expect((await connect(late, mint('late', room))).ok).toBe(true);
    await late.evaluate(() => {
      const room = (window as any).room;
      (window as any).speakers = [];
      room.on((window as any).LivekitClient.RoomEvent.ActiveSpeakersChanged, (list: any[]) =>
        (window as any).speakers.push(list.map((p) => p.identity)),
      );
    });
    const cameraOf = () =>
      late.evaluate(() => {
        const room = (window as any).room;
        const cam = room.remoteParticipants.get('cam');
        const pub = cam && [...cam.trackPublications.values()].find((p: any) => p.kind === 'video');
        if (pub?.track && !(window as any).videoEl) {
          const el = pub.track.attach();
          el.muted = true;
          document.body.appendChild(el);
          (window as any).videoEl = el;
        }
        return ((window as any).videoEl as HTMLVideoElement | undefined)?.videoWidth ?? 0;
      });
    await until('the late joiner sees video', async () => (await cameraOf()) > 0);
    console.log(`join to first frame: ${Date.now() - joinedAt} ms`);

    // Connection quality from RTCP: a loopback connection is excellent. (Scores are sent when
    // they change: the camera page's came before this page joined.)
    await until('connection quality known', () =>
      late.evaluate(() => (window as any).room.localParticipant.connectionQuality === 'excellent'),
    );

    for (const [quality, width] of [['LOW', 320], ['MEDIUM', 640], ['HIGH', 1280]] as const) {
      await late.evaluate((q) => {
        const LK = (window as any).LivekitClient;
        const cam = (window as any).room.remoteParticipants.get('cam');
        for (const pub of cam.trackPublications.values()) if (pub.kind === 'video') pub.setVideoQuality(LK.VideoQuality[q]);
      }, quality);
      await until(`${quality} layer`, async () => (await cameraOf()) === width, 20_000);
    }

    // Speakers are sent as changes: the tone starts while the late joiner listens.
    // A tone on a page of its own browser (the fake microphone's file is browser-wide).
    const dir = mkdtempSync(join(tmpdir(), 'norvanta-tone-'));
    const tone = join(dir, 'tone.wav');
    execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', '-e', 'signed-integer', tone, 'synth', '30', 'sine', '440', 'vol', '0.5']);
    const toneBrowser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...browserArgs, `--use-file-for-fake-audio-capture=${tone}`] });
    const toner = await openPage(toneBrowser);
    const speakerConnected = await connect(toner, mint('speaker', room));
    expect(speakerConnected.ok, speakerConnected.error).toBe(true);
    // Without the voice processing that takes a steady tone for noise.
    await toner.evaluate(() =>
      (window as any).room.localParticipant.setMicrophoneEnabled(true, { noiseSuppression: false, echoCancellation: false, autoGainControl: false }),
    );

    await until('the tone page speaks', () => late.evaluate(() => (window as any).speakers.some((l: string[]) => l.includes('speaker'))));
    expect(await late.evaluate(() => (window as any).speakers.flat().includes('cam'))).toBe(false);

    // A clean leave, then a page that just goes away: both seen by the others.
    const present = () => late.evaluate(() => [...(window as any).room.remoteParticipants.keys()].sort());
    await toner.evaluate(() => (window as any).room.disconnect());
    await until('the speaker left', async () => !(await present()).includes('speaker'));
    await publisher.close();
    await until('the camera page gone', async () => !(await present()).includes('cam'), 3_000 + 5_000);

    await toneBrowser.close();
    await late.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it('a second device of the same teacher is asked before it takes the class over, and the probe room only takes a camera', async () => {
    const ask = async (device: string, login: string, sessionId: string, switchDevice: boolean) =>
      (
        await graphqlRequest(
          server.url,
          'mutation J($s: ID!, $w: Boolean!) { joinClassSession(subjectId: "", switchDevice: $w, sessionId: $s) { outcome otherDeviceLabel canSwitch token { livekitUrl token participantId room startMuted } } }',
          { s: sessionId, w: switchDevice },
          { Authorization: `Bearer ${login}`, 'X-Norvanta-Device': device },
        )
      ).body.data?.joinClassSession as any;
    // The device of the joining test above, and a second one (the demo allows two per account).
    const first = await teacherInLiveLesson(server, 'Toán', 'm'.repeat(43));
    const second = await teacherInLiveLesson(server, 'Toán', 'b'.repeat(43));
    const pageA = await openPage();
    const joinA = await ask('m'.repeat(43), first.token, first.sessionId, false);
    expect(joinA.outcome).toBe('TOKEN');
    expect((await connect(pageA, joinA.token.token, joinA.token.livekitUrl)).ok).toBe(true);

    const refused = await ask('b'.repeat(43), second.token, second.sessionId, false);
    expect(refused).toMatchObject({ outcome: 'OTHER_DEVICE_IN_ROOM', otherDeviceLabel: 'Máy thử', canSwitch: true, token: null });
    const switched = await ask('b'.repeat(43), second.token, second.sessionId, true);
    expect(switched.outcome).toBe('TOKEN');
    const pageB = await openPage();
    const connectedB = await connect(pageB, switched.token.token, switched.token.livekitUrl);
    expect(connectedB.ok, connectedB.error).toBe(true);
    const reason = await until('device A pushed out', () => pageA.evaluate(() => (window as any).left));
    expect(reason).toBe(await pageA.evaluate(() => (window as any).LivekitClient.DisconnectReason.DUPLICATE_IDENTITY));

    const probe = (
      await graphqlRequest(server.url, 'mutation { networkProbe { livekitUrl token participantId room startMuted } }', {}, {
        Authorization: `Bearer ${first.token}`,
        'X-Norvanta-Device': 'm'.repeat(43),
      })
    ).body.data?.networkProbe as any;
    expect(probe.startMuted).toBe(true);
    expect(probe.room).not.toBe(first.sessionId);
    const probePage = await openPage();
    expect((await connect(probePage, probe.token, probe.livekitUrl)).ok).toBe(true);
    const published = await probePage.evaluate(async () => {
      const lp = (window as any).room.localParticipant;
      const camera = await lp.setCameraEnabled(true).then(() => 'ok', (e: any) => `refused ${e?.status ?? e?.message}`);
      const microphone = await lp.setMicrophoneEnabled(true).then(() => 'ok', (e: any) => `refused ${e?.status ?? e?.message}`);
      return { camera, microphone };
    });
    expect(published).toEqual({ camera: 'ok', microphone: 'refused 403' });
    for (const page of [pageA, pageB, probePage]) await page.close();
  });

  it('a page recovers after the server dropped its socket', async () => {
    // A server of its own, killed and started again on the same port with the same secret.
    const dataDir = mkdtempSync(join(tmpdir(), 'norvanta-media-restart-'));
    let own = await startSchoolServer({ now: NOW, mediaSecret: SECRET, mediaPingTimeout: 3, dataDir });
    const page = await openPage();
    const connected = await connect(page, mint('survivor', 'restart-room'), `ws://127.0.0.1:${own.port}`);
    expect(connected.ok, connected.error).toBe(true);
    await page.evaluate(() => {
      const LK = (window as any).LivekitClient;
      (window as any).states = [];
      (window as any).room.on(LK.RoomEvent.ConnectionStateChanged, (s: string) => (window as any).states.push(s));
    });
    own.process.kill('SIGKILL');
    await new Promise<void>((r) => own.process.once('exit', () => r()));
    own = await startSchoolServer({ now: NOW, mediaSecret: SECRET, mediaPingTimeout: 3, dataDir, port: own.port });
    await until('reconnected', () => page.evaluate(() => (window as any).states.includes('connected')), 30_000);
    expect(await page.evaluate(() => (window as any).room.state)).toBe('connected');
    const states: string[] = await page.evaluate(() => (window as any).states);
    expect(states.indexOf('reconnecting')).toBeGreaterThanOrEqual(0);
    expect(states.indexOf('reconnecting')).toBeLessThan(states.indexOf('connected'));
    await page.close();
    await own.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });
});
