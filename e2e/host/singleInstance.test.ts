// One host per user, even when the running one is slow to answer: its socket is never taken
// from it, and registering the join-link scheme does not hold its event loop.
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { CdpPage, listTargets, waitFor } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

const started: StartedHost[] = [];
let page: CdpPage | undefined;

afterEach(async () => {
  page?.close();
  page = undefined;
  for (const host of started.splice(0)) {
    host.process.kill('SIGCONT');
    await stopHost(host);
  }
});

function start(environment: HostEnvironment, args: string[] = []): StartedHost {
  const host = startHost(environment, args);
  started.push(host);
  return host;
}

// A host of its own: its own runtime folder (so its own socket) and debugging port.
function isolated(debugPort: number): HostEnvironment {
  const environment = hostEnvironment(debugPort);
  const runtime = join(environment.home, `run-${debugPort}`);
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  environment.env = { ...environment.env, XDG_RUNTIME_DIR: runtime };
  return environment;
}

async function openMain(environment: HostEnvironment): Promise<CdpPage> {
  page = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url.startsWith('norvanta-app://localhost/'), 'the main window'));
  await waitFor('the bridge', () => page!.evaluate<boolean>(`!!window.__NORVANTA_HOST__ && document.readyState === 'complete'`));
  await page.evaluate(`window.__links = []; window.__NORVANTA_HOST__.listen('new_link', (links) => window.__links.push(links)); true`);
  return page;
}

it('answers a second start while xdg-mime is still registering the join-link scheme', async () => {
  const environment = isolated(19339);
  // An xdg-mime that takes its time (as it can on a busy desktop), then does its work.
  const tools = join(environment.home, 'slow-tools');
  mkdirSync(tools, { recursive: true });
  const startedMark = join(tools, 'xdg-mime-started');
  writeFileSync(join(tools, 'xdg-mime'), `#!/bin/sh\ntouch '${startedMark}'\nsleep 12\nexec /usr/bin/xdg-mime "$@"\n`);
  chmodSync(join(tools, 'xdg-mime'), 0o755);
  environment.env = { ...environment.env, PATH: `${tools}:${environment.env.PATH}` };

  const first = start(environment);
  await waitFor('xdg-mime to run', async () => existsSync(startedMark), 30_000, 50);

  // Started at once, while xdg-mime still sleeps: the running host answers it.
  const second = start(environment, ['norvanta-teacher://j/cham']);
  expect(await second.exited).toBe(0);
  const main = await openMain(environment);
  expect(await main.invoke('current_link')).toEqual({ ok: true, value: ['norvanta-teacher://j/cham'] });
  expect(first.process.exitCode).toBeNull();
  expect((await listTargets(environment.debugPort)).filter((t) => t.type === 'page')).toHaveLength(1);
}, 60_000);

it('does not take the socket of a host that is alive but does not answer', async () => {
  const environment = isolated(19340);
  const socket = join(environment.env.XDG_RUNTIME_DIR!, 'vn.norvanta.edu.classroom.sock');
  const first = start(environment);
  const main = await openMain(environment);

  // The running host is stopped: it neither accepts nor answers.
  first.process.kill('SIGSTOP');
  const second = start(environment, ['norvanta-teacher://j/mot']);
  expect(await second.exited).toBe(1);
  expect(second.output()).toContain('Không khởi động được Norvanta Teacher: ứng dụng đang chạy nhưng chưa trả lời');
  expect(existsSync(socket)).toBe(true);

  // Once it runs again it still holds its socket and takes the next start.
  first.process.kill('SIGCONT');
  const third = start(environment, ['norvanta-teacher://j/hai']);
  expect(await third.exited).toBe(0);
  const links = await waitFor('new_link', () => main.evaluate<string[][]>(`window.__links.some((l) => l[0].endsWith('/hai')) ? window.__links : null`));
  expect(links.at(-1)).toEqual(['norvanta-teacher://j/hai']);
  expect(first.process.exitCode).toBeNull();
}, 60_000);
