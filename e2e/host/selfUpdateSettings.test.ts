// The updater's settings as the desktop host reads them at start: none, a section without
// endpoints, and an endpoint that cannot be reached — every outcome a result, never a failed command.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { CdpPage, waitFor } from '../support/cdp';
import { startHost, stopHost, waitForPage, type StartedHost } from '../support/hostProcess';
import { updaterEnvironment, type UpdaterEnvironment } from '../support/updaterEnvironment';

const START_URL = 'norvanta-app://localhost/index.html';

let host: StartedHost | undefined;
let page: CdpPage | undefined;

let folder: string | undefined;

afterEach(async () => {
  page?.close();
  if (host) await stopHost(host);
  host = undefined;
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function start(environment: UpdaterEnvironment, updater: unknown): Promise<CdpPage> {
  folder = environment.folder;
  environment.writeSettings(updater);
  host = startHost(environment);
  const target = await waitForPage(environment.debugPort, (t) => t.url === START_URL, 'the main window');
  page = await CdpPage.connect(target);
  await waitFor('the bridge', () => page!.evaluate<boolean>('!!window.__NORVANTA_HOST__'));
  return page;
}

const stripTime = (line: string) => line.replace(/^\d{13} /, '');

function publicKey(folder: string): string {
  execFileSync('minisign', ['-G', '-W', '-p', join(folder, 'k.pub'), '-s', join(folder, 'k.key')], { stdio: 'ignore' });
  return readFileSync(join(folder, 'k.pub')).toString('base64');
}

describe('updater settings', () => {
  it('with a settings file but no updater section answers DISABLED and writes no log', async () => {
    const environment = updaterEnvironment(19351);
    const p = await start(environment, undefined);
    expect(await p.invoke('update_check')).toEqual({ ok: true, value: { status: 'DISABLED' } });
    expect(await p.invoke('update_install')).toEqual({ ok: true, value: { status: 'DISABLED' } });
    expect(existsSync(environment.logFile)).toBe(false);
  });

  it('with a section but no endpoints answers DISABLED and says so, even when the log cannot be written', async () => {
    const environment = updaterEnvironment(19352);
    // A file where the log folder should be.
    mkdirSync(dirname(dirname(environment.logFile)), { recursive: true });
    writeFileSync(dirname(environment.logFile), 'not a folder');
    const p = await start(environment, { pubkey: publicKey(environment.folder) });
    expect(await p.invoke('update_check')).toEqual({ ok: true, value: { status: 'DISABLED' } });
    expect(await p.invoke('update_install')).toEqual({ ok: true, value: { status: 'DISABLED' } });
    const output = host!.output();
    expect(output).toMatch(/\[capnhat\] \d{13} CHECK_START current=1\.0\.0\n/);
    expect(output).toMatch(/\[capnhat\] \d{13} CHECK_RESULT disabled \(no endpoints\)\n/);
    expect(output).toContain('[capnhat] không ghi được file log: ');
  });

  it('reports an unreachable endpoint as CHECK_FAILED, for a check and for an install', async () => {
    const environment = updaterEnvironment(19353);
    const p = await start(environment, { endpoints: ['https://127.0.0.1:9/desktop.json'], pubkey: publicKey(environment.folder) });
    await p.evaluate(`(() => {
      window.__updates = [];
      window.__NORVANTA_HOST__.listen('norvanta://cap-nhat', (e) => window.__updates.push(e));
    })()`);
    expect(await p.invoke('update_check')).toEqual({ ok: true, value: { status: 'ERROR', code: 'CHECK_FAILED' } });
    expect(await p.invoke('update_install')).toEqual({ ok: true, value: { status: 'ERROR', code: 'CHECK_FAILED' } });
    const lines = readFileSync(environment.logFile, 'utf8').trim().split('\n').map(stripTime);
    expect(lines.map((l) => l.split(' ')[0])).toEqual(['CHECK_START', 'CHECK_ERROR', 'CHECK_START', 'CHECK_ERROR', 'INSTALL_ERROR']);
    expect(lines.at(-1)).toBe('INSTALL_ERROR code=CHECK_FAILED recheck failed');
    expect(await p.evaluate('window.__updates.map((e) => e.phase + ":" + e.code)')).toEqual([
      'checking:null', 'checking:null', 'error:CHECK_FAILED',
    ]);
  });
});
