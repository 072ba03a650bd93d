// A join link handed to the running desktop host by a second start reaches the class.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, waitFor, listTargets } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';
import { joinToken, printedJoinLinks, startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

let server: RunningSchoolServer;
let environment: HostEnvironment;
let host: StartedHost;

beforeAll(async () => {
  server = await startSchoolServer({ port: 58081 });
  environment = hostEnvironment(19335);
  host = startHost(environment);
}, 60_000);

afterAll(async () => {
  if (host) await stopHost(host);
  await server?.stop();
});

it('a second start with a join link takes the running window to the class', async () => {
  const first = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url.startsWith('norvanta-app://localhost/'), 'the main window'));
  await waitFor('the interface', () => first.evaluate<boolean>(`!!document.querySelector('[data-testid="start-screen"]')`));
  first.close();

  const token = joinToken(printedJoinLinks(server.output()), 'Toán', 'đang học');
  const second = startHost(environment, [`norvanta-teacher://j/${token}`]);
  expect(await second.exited).toBe(0);

  const arrived = await waitFor(
    'the room check',
    async () => (await listTargets(environment.debugPort)).find((t) => t.type === 'page' && t.url.endsWith('/lop/toan-4a/kiem-tra')),
    30_000,
  );
  expect(arrived.url).toBe('norvanta-app://localhost/lop/toan-4a/kiem-tra');
  // Still one window, now signed in as the link's teacher with the token in the keyring.
  const pages = (await listTargets(environment.debugPort)).filter((t) => t.type === 'page');
  expect(pages).toHaveLength(1);
  const page = await CdpPage.connect(arrived);
  const stored = await page.invoke('secret_get', { name: 'session-token' });
  expect(stored.value).toMatch(/^[A-Za-z0-9_-]{43}$/);
  page.close();
});
