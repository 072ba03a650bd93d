// Signing in inside the desktop host: the session token goes to the keyring (and nowhere on
// disk), and a restarted host comes back signed in.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, clickScript, fillScript, textScript, waitFor, passSchoolStep } from '../support/cdp';
import { forgetKeyringSession, hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';
import { graphqlRequest, startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

// The desktop build talks to the local school server's default address.
const SCHOOL_PORT = 58081;

let server: RunningSchoolServer;
let environment: HostEnvironment;
let host: StartedHost | undefined;

beforeAll(async () => {
  server = await startSchoolServer({ port: SCHOOL_PORT });
  environment = hostEnvironment(19334);
  forgetKeyringSession(environment);
}, 60_000);

afterAll(async () => {
  if (host) await stopHost(host);
  await server?.stop();
});

async function openMainWindow(): Promise<CdpPage> {
  host = startHost(environment);
  const target = await waitForPage(environment.debugPort, (t) => t.url.startsWith('norvanta-app://localhost/'), 'the main window');
  return CdpPage.connect(target);
}

function filesUnder(folder: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const stat = statSync(path, { throwIfNoEntry: false });
    if (stat?.isDirectory()) out.push(...filesUnder(path));
    else if (stat?.isFile()) out.push(path);
  }
  return out;
}

it('signs in, keeps the token in the keyring only, and comes back signed in after a restart', async () => {
  let page = await openMainWindow();
  await passSchoolStep(page, 'demo');
  await waitFor('the login step', () => page.evaluate<boolean>(fillScript('username-input', 'gv.lan')));
  await page.evaluate(fillScript('password-input', 'Lop4A-Norvanta'));
  await page.evaluate(clickScript('submit-button'));
  expect(await waitFor('the signed-in home', () => page.evaluate<string | null>(textScript('viewer-name')))).toBe('Nguyễn Thị Lan');

  // The token is in the keyring, and it is a live session of the server.
  const token = execFileSync('secret-tool', ['lookup', 'user', 'session-token', 'server', 'vn.norvanta.edu.classroom'], {
    env: environment.env,
    encoding: 'utf8',
  }).trim();
  expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);
  const me = await graphqlRequest(server.url, '{ me { fullName } }', {}, { Authorization: `Bearer ${token}` });
  expect(me.body.data?.me).toEqual({ fullName: 'Nguyễn Thị Lan' });

  // Nothing the host or its web view wrote to disk holds it.
  const leaks = filesUnder(environment.home).filter((file) => {
    try {
      return readFileSync(file).includes(token);
    } catch {
      return false;
    }
  });
  expect(leaks).toEqual([]);

  page.close();
  await stopHost(host!);
  page = await openMainWindow();
  expect(await waitFor('the restored session', () => page.evaluate<string | null>(textScript('viewer-name')))).toBe('Nguyễn Thị Lan');
  page.close();
});
