// The desktop host updating itself from a local HTTPS release server: a signed package is found,
// downloaded (with and without Content-Length), verified, installed beside the running client,
// and the new version starts. A tampered package and a teacher entering a class stop it.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startReleaseServer, type ReleaseServer } from '../../scripts/release-server.mjs';
import { CdpPage, listTargets, textScript, waitFor } from '../support/cdp';
import { hostBinary, startHost, stopHost, waitForPage, type StartedHost } from '../support/hostProcess';
import { updaterEnvironment, type UpdaterEnvironment } from '../support/updaterEnvironment';

const START_URL = 'norvanta-app://localhost/index.html';

interface Progress {
  phase: string;
  version: string | null;
  downloaded: number;
  total: number | null;
  code: string | null;
}

let work: string;
let releases: string;
let server: ReleaseServer;
let environment: UpdaterEnvironment;
let host: StartedHost;
let page: CdpPage;
let logFile: string;
let dataFolder: string;
let packages: { first: string; firstSignature: string; second: string; secondSignature: string };

function sign(file: string, keyFolder: string): string {
  execFileSync('minisign', ['-S', '-s', join(keyFolder, 'release.key'), '-m', file, '-x', `${file}.minisig`, '-t', 'norvanta test release'], { stdio: 'ignore' });
  return readFileSync(`${file}.minisig`).toString('base64');
}

/** A package of the built client announcing `version`; answers its file name. */
function makePackage(version: string, compress: boolean): string {
  const folder = join(work, `pkg-${version}`);
  mkdirSync(folder);
  copyFileSync(hostBinary, join(folder, 'norvanta-teacher'));
  writeFileSync(join(folder, 'VERSION'), `${version}\n`);
  const name = `norvanta-teacher-${version}.tar${compress ? '.gz' : ''}`;
  execFileSync('tar', [compress ? '-czf' : '-cf', join(releases, name), '-C', folder, 'VERSION', 'norvanta-teacher']);
  return name;
}

function announce(version: string, file: string, signature: string, query = '', extra: Record<string, unknown> = {}): void {
  writeFileSync(
    join(releases, 'desktop.json'),
    JSON.stringify({
      version,
      notes: `Bản ${version}`,
      pub_date: '2026-12-13T08:00:00Z',
      platforms: { 'linux-x86_64': { url: `${server.origin}/${file}${query}`, signature } },
      ...extra,
    }),
  );
}

async function connect(): Promise<void> {
  const target = await waitForPage(environment.debugPort, (t) => t.url === START_URL, 'the main window');
  page = await CdpPage.connect(target);
  await waitFor('the start screen', () => page.evaluate<boolean>(`!!window.__NORVANTA_HOST__ && !!document.querySelector('[data-testid="start-screen"]')`));
  // Every progress event the page receives, in order.
  await page.evaluate(`(() => {
    window.__updates = [];
    window.__NORVANTA_HOST__.listen('norvanta://cap-nhat', (p) => window.__updates.push(p));
  })()`);
}

const events = () => page.evaluate<Progress[]>('window.__updates');
const logLines = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8').trim().split('\n') : []);
const logEvents = (from: number) => logLines().slice(from).map((line) => line.split(' ')[1]);
// How often DOWNLOAD_PROGRESS appears depends on how the bytes arrive; the rest is fixed.
const withoutProgress = (names: string[]) => names.filter((name) => name !== 'DOWNLOAD_PROGRESS');

/** Processes of this test's installed versions (started detached by the host, not by the test). */
function installedProcesses(): Array<{ pid: number; exe: string }> {
  const found: Array<{ pid: number; exe: string }> = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (exe.startsWith(join(dataFolder, 'versions'))) found.push({ pid: Number(entry), exe });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

const isRunning = (pid: number) => existsSync(`/proc/${pid}`) && !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));

/** Installs what the manifest offers, waits for the old process to end and the new one to open. */
async function installAndRestart(version: string): Promise<{ events: Progress[]; result: unknown }> {
  const started = installedProcesses();
  const result = await page.invoke('update_install');
  const seen = await events();
  page.close();
  if (started.length === 0) {
    // The process this test started: it ends by itself, successfully.
    const exited = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r('running'), 15_000))]);
    expect(exited).toBe(0);
  } else {
    await waitFor('the previous version to end', async () => started.every((p) => !isRunning(p.pid)), 15_000);
  }
  await waitFor(`version ${version} running`, async () => installedProcesses().some((p) => p.exe.includes(`/versions/${version}/`)), 30_000);
  await connect();
  return { events: seen, result };
}

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'norvanta-update-'));
  releases = join(work, 'releases');
  mkdirSync(releases);
  server = await startReleaseServer({ root: releases });
  const keys = join(work, 'keys');
  mkdirSync(keys);
  execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'release.pub'), '-s', join(keys, 'release.key')], { stdio: 'ignore' });

  environment = updaterEnvironment(19341);
  logFile = environment.logFile;
  dataFolder = environment.dataFolder;
  environment.writeSettings({
    endpoints: [`${server.origin}/desktop.json`],
    pubkey: readFileSync(join(keys, 'release.pub')).toString('base64'),
    caCertificate: server.caFile,
  });

  const first = makePackage('1.1.0', true);
  const firstSignature = sign(join(releases, first), keys);
  const tampered = Buffer.from(readFileSync(join(releases, first)));
  tampered[Math.floor(tampered.length / 2)] ^= 0xff;
  writeFileSync(join(releases, 'tampered.tar.gz'), tampered);
  const second = makePackage('1.2.0', false);
  const secondSignature = sign(join(releases, second), keys);
  packages = { first, firstSignature, second, secondSignature };

  // The page's own first check (10 s after start) finds the release and shows the banner; later
  // checks come only every 10 minutes, so the log below holds the test's own runs.
  announce('1.1.0', 'tampered.tar.gz', firstSignature);
  host = startHost(environment);
  await connect();
  await waitFor('the update banner', () => page.evaluate<boolean>(`${textScript('update-title')} === 'Đã có bản 1.1.0'`), 20_000);
}, 90_000);

afterAll(async () => {
  page?.close();
  if (host) await stopHost(host);
  const installed = dataFolder ? installedProcesses() : [];
  for (const { pid } of installed) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // already ended
    }
  }
  await waitFor('the installed versions to end', async () => installed.every((p) => !isRunning(p.pid)), 10_000).catch(() => undefined);
  await server?.close();
  for (const folder of [work, environment?.folder]) if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('self-update', () => {
  it('refuses a tampered package with its own sentence and installs nothing', async () => {
    expect(await page.evaluate(textScript('update-text'))).toBe('Cập nhật mất khoảng một phút, ứng dụng sẽ tự mở lại.');
    expect(await page.invoke('update_check')).toEqual({
      ok: true,
      value: { status: 'UPDATE_AVAILABLE', currentVersion: '1.0.0', version: '1.1.0', notes: 'Bản 1.1.0', forceUpdate: false },
    });
    const from = logLines().length;
    expect(await page.invoke('update_install')).toEqual({ ok: true, value: { status: 'ERROR', code: 'SIGNATURE_INVALID' } });
    expect((await events()).at(-1)).toEqual({ phase: 'error', version: '1.1.0', downloaded: 0, total: null, code: 'SIGNATURE_INVALID' });
    expect(withoutProgress(logEvents(from))).toEqual(['CHECK_START', 'UPDATE_AVAILABLE', 'DOWNLOAD_START', 'DOWNLOAD_ERROR']);
    expect(logEvents(from)).toContain('DOWNLOAD_PROGRESS');
    expect(logLines().at(-1)).toMatch(/^\d{13} DOWNLOAD_ERROR code=SIGNATURE_INVALID the signature does not match the package$/);
    // The banner, following the events, says why in its own words.
    expect(await page.evaluate(textScript('update-title'))).toBe(
      'Chưa cập nhật được vì bản cập nhật này chưa dùng được. Báo bộ phận hỗ trợ của trường.',
    );
    expect(existsSync(join(dataFolder, 'versions', '1.1.0'))).toBe(false);
  });

  it('reports a package the server does not have as DOWNLOAD_FAILED with its status', async () => {
    announce('1.1.0', 'missing.tar.gz', packages.firstSignature);
    expect(await page.invoke('update_install')).toEqual({ ok: true, value: { status: 'ERROR', code: 'DOWNLOAD_FAILED' } });
    expect(logLines().at(-1)).toMatch(/^\d{13} DOWNLOAD_ERROR code=DOWNLOAD_FAILED Download request failed with status: 404$/);
    expect((await events()).at(-1)).toMatchObject({ phase: 'error', code: 'DOWNLOAD_FAILED' });
    expect(await page.evaluate(textScript('update-text'))).toBe('Kiểm tra mạng rồi bấm Thử lại.');
  });

  it('holds the install back when the teacher is in a class, before or during the download', async () => {
    announce('1.1.0', packages.first, packages.firstSignature, '?slowMs=60');
    expect(await page.invoke('update_set_in_room', { inRoom: true })).toEqual({ ok: true, value: null });
    let from = logLines().length;
    expect(await page.invoke('update_install')).toEqual({ ok: true, value: { status: 'UPDATE_BLOCKED_IN_ROOM' } });
    expect(logLines().slice(from).map((l) => l.replace(/^\d+ /, ''))).toEqual(['UPDATE_BLOCKED_IN_ROOM before download']);

    // A second window that is not in a room does not lift the hold of the one that is; closing it
    // while it is in a room leaves no hold behind.
    const open = new Set((await listTargets(environment.debugPort)).map((t) => t.id));
    expect(await page.invoke('open_window', { path: '/', label: 'groups-42', title: 'Nhóm' })).toEqual({ ok: true, value: null });
    const secondTarget = await waitFor('the second window', async () =>
      (await listTargets(environment.debugPort)).find((t) => t.type === 'page' && !open.has(t.id)),
    );
    const second = await CdpPage.connect(secondTarget);
    await waitFor('the second bridge', () => second.evaluate<boolean>(`!!window.__NORVANTA_HOST__`));
    expect(await second.invoke('update_set_in_room', { inRoom: false })).toEqual({ ok: true, value: null });
    from = logLines().length;
    expect(await page.invoke('update_install')).toEqual({ ok: true, value: { status: 'UPDATE_BLOCKED_IN_ROOM' } });
    expect(logLines().slice(from).map((l) => l.replace(/^\d+ /, ''))).toEqual(['UPDATE_BLOCKED_IN_ROOM before download']);
    await page.invoke('update_set_in_room', { inRoom: false });
    expect(await second.invoke('update_set_in_room', { inRoom: true })).toEqual({ ok: true, value: null });
    await second.evaluate('window.close()').catch(() => undefined);
    second.close();
    await waitFor('the second window to close', async () => !(await listTargets(environment.debugPort)).some((t) => t.id === secondTarget.id));

    await page.invoke('update_set_in_room', { inRoom: false });
    from = logLines().length;
    // The class starts as soon as the download does; a second install meanwhile joins the first.
    await page.evaluate(`(() => {
      const off = window.__NORVANTA_HOST__.listen('norvanta://cap-nhat', (p) => {
        if (p.phase === 'downloading' && p.downloaded > 0) {
          off();
          window.__second = window.__NORVANTA_HOST__.invoke('update_install');
          window.__NORVANTA_HOST__.invoke('update_set_in_room', { inRoom: true });
        }
      });
    })()`);
    expect(await page.invoke('update_install')).toEqual({ ok: true, value: { status: 'UPDATE_BLOCKED_IN_ROOM' } });
    expect(await page.evaluate('window.__second')).toEqual({ status: 'ALREADY_INSTALLING' });
    expect((await events()).at(-1)).toMatchObject({ phase: 'blocked', version: '1.1.0' });
    expect(withoutProgress(logEvents(from))).toEqual([
      'CHECK_START', 'UPDATE_AVAILABLE', 'DOWNLOAD_START', 'INSTALL_SKIPPED', 'DOWNLOAD_COMPLETE', 'UPDATE_BLOCKED_IN_ROOM',
    ]);
    expect(logLines().at(-1)).toMatch(/ UPDATE_BLOCKED_IN_ROOM after download$/);
    expect(existsSync(join(dataFolder, 'versions'))).toBe(false);
    await page.invoke('update_set_in_room', { inRoom: false });
    // The banner offers the release again.
    expect(await page.evaluate(textScript('update-title'))).toBe('Đã có bản 1.1.0');
  });

  it('installs a package served without Content-Length and starts the new version', async () => {
    // Served in paced 1 MiB pieces, so the bytes arrive as a stream rather than all at once.
    announce('1.1.0', packages.first, packages.firstSignature, '?chunked=1&slowMs=20');
    const from = logLines().length;
    await page.evaluate('window.__updates = []');
    const { events: seen, result } = await installAndRestart('1.1.0');
    expect(result).toEqual({ ok: true, value: { status: 'INSTALLED', version: '1.1.0' } });

    // After the start (0 bytes): one event per 256 KiB step reached, never a total.
    const downloads = seen.filter((e) => e.phase === 'downloading');
    expect(downloads[0]).toEqual({ phase: 'downloading', version: '1.1.0', downloaded: 0, total: null, code: null });
    expect(downloads.length).toBeGreaterThan(3);
    expect(downloads.every((e) => e.total === null)).toBe(true);
    const steps = downloads.slice(1).map((e) => Math.floor(e.downloaded / 262_144));
    expect(steps.slice(1).every((step, i) => step > steps[i]!)).toBe(true);
    expect(seen.map((e) => e.phase).filter((p, i, all) => p !== all[i - 1])).toEqual(['checking', 'downloading', 'installing', 'success']);

    const lines = logLines().slice(from);
    expect(lines.map((l) => l.split(' ')[1])).toEqual([
      'CHECK_START', 'UPDATE_AVAILABLE', 'DOWNLOAD_START', 'DOWNLOAD_COMPLETE', 'INSTALL_START', 'INSTALL_SUCCESS', 'RESTART',
    ]);
    expect(lines[1]).toMatch(/ UPDATE_AVAILABLE current=1\.0\.0 available=1\.1\.0 force_update=false$/);
    expect(lines.at(-1)).toMatch(/ RESTART version=1\.1\.0$/);
    expect(readlinkSync(join(dataFolder, 'current'))).toBe('versions/1.1.0');
    expect(server.requests.filter((r) => r.path === `/${packages.first}`).every((r) => r.accept === 'application/octet-stream')).toBe(true);

    // The running client is the installed one and says so.
    expect(await page.invoke('update_check')).toEqual({ ok: true, value: { status: 'NO_UPDATE', currentVersion: '1.1.0' } });
    // Launchers (the desktop entry that also handles join links) start the installed current
    // version, so the next start is not the original 1.0.0 offering the same update again.
    const entry = join(environment.folder, 'data', 'applications', 'norvanta-teacher.desktop');
    await waitFor('the desktop entry', async () => existsSync(entry) && readFileSync(entry, 'utf8').includes('/current/'));
    expect(readFileSync(entry, 'utf8')).toContain(`Exec="${join(dataFolder, 'current', 'norvanta-teacher')}" %u\n`);
  });

  it('logs each quarter of a download with Content-Length and moves on to the next version', async () => {
    announce('1.2.0', packages.second, packages.secondSignature, '?slowMs=20', { force_update: true });
    const from = logLines().length;
    const { result } = await installAndRestart('1.2.0');
    expect(result).toEqual({ ok: true, value: { status: 'INSTALLED', version: '1.2.0' } });
    const lines = logLines().slice(from);
    // One line as each quarter is reached (the percentage shown is the one reached).
    const percents = lines.filter((l) => l.includes(' DOWNLOAD_PROGRESS ')).map((l) => Number(/ DOWNLOAD_PROGRESS (\d+)%/.exec(l)![1]));
    expect(percents.map((p) => Math.floor(p / 25) * 25)).toEqual([25, 50, 75, 100]);
    const size = readFileSync(join(releases, packages.second)).length;
    expect(lines).toContainEqual(expect.stringMatching(new RegExp(` DOWNLOAD_PROGRESS 100% \\(${size}/${size}\\)$`)));
    expect(lines[1]).toMatch(/ UPDATE_AVAILABLE current=1\.1\.0 available=1\.2\.0 force_update=true$/);
    expect(readlinkSync(join(dataFolder, 'current'))).toBe('versions/1.2.0');
    expect(await page.invoke('update_check')).toEqual({ ok: true, value: { status: 'NO_UPDATE', currentVersion: '1.2.0' } });
    // Every line is "<ms> <EVENT> <detail>", in time order.
    const times = logLines().map((l) => Number(l.split(' ')[0]));
    expect(times.every((t, i) => i === 0 || t >= times[i - 1]!)).toBe(true);
  });
});
