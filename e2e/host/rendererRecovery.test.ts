// A renderer that dies is replaced by a reload, at most three times in a minute.
import { readdirSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, listTargets, waitFor } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

let environment: HostEnvironment;
let host: StartedHost;

beforeAll(() => {
  environment = hostEnvironment(19337);
  host = startHost(environment);
});

afterAll(async () => {
  if (host) await stopHost(host);
});

// The web view's renderer processes under this host.
function rendererPids(): number[] {
  const parentOf = new Map<number, number>();
  const renderers: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parentOf.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer')) renderers.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const underHost = (pid: number): boolean => {
    for (let p = parentOf.get(pid); p !== undefined && p > 1; p = parentOf.get(p)) if (p === host.process.pid) return true;
    return false;
  };
  return renderers.filter(underHost);
}

async function markedPage(mark: number): Promise<void> {
  const target = await waitForPage(environment.debugPort, (t) => t.url.startsWith('norvanta-app://localhost/'), 'the main window');
  const page = await CdpPage.connect(target);
  try {
    await waitFor('the page', () => page.evaluate<boolean>(`document.readyState === 'complete'`));
    await page.evaluate(`window.__mark = ${mark}`);
  } finally {
    page.close();
  }
}

async function reloadedSince(mark: number, timeoutMs: number): Promise<boolean> {
  try {
    await waitFor('a reloaded page', async () => {
      const target = (await listTargets(environment.debugPort)).find((t) => t.type === 'page');
      if (!target) return false;
      const page = await CdpPage.connect(target);
      try {
        return await Promise.race([
          page.evaluate<boolean>(`document.readyState === 'complete' && window.__mark !== ${mark}`),
          new Promise<boolean>((r) => setTimeout(() => r(false), 1000)),
        ]);
      } finally {
        page.close();
      }
    }, timeoutMs, 300);
    return true;
  } catch {
    return false;
  }
}

it('reloads after three renderer crashes and leaves the page after the fourth', async () => {
  await markedPage(0);
  for (let crash = 1; crash <= 4; crash++) {
    const before = rendererPids();
    expect(before.length, `renderers before crash ${crash}`).toBeGreaterThan(0);
    for (const pid of before) process.kill(pid, 'SIGKILL');
    const reloaded = await reloadedSince(crash - 1, crash <= 3 ? 20_000 : 4_000);
    expect(reloaded, `crash ${crash}`).toBe(crash <= 3);
    if (crash <= 3) await markedPage(crash);
  }
  expect(rendererPids()).toEqual([]);
}, 90_000);
