// A desktop session without a keyring: the client cannot keep the session token or the device
// key, and says so with the keyring's own message instead of blaming the network.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, waitFor } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

let environment: HostEnvironment;
let host: StartedHost;
let page: CdpPage;

beforeAll(async () => {
  environment = hostEnvironment(19342);
  // A session bus nobody serves: no Secret Service answers.
  environment.env = { ...environment.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${environment.home}/no-session-bus` };
  host = startHost(environment);
  page = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url.startsWith('norvanta-app://localhost/'), 'the main window'));
  await waitFor('the bridge', () => page.evaluate<boolean>(`!!window.__NORVANTA_HOST__`));
}, 60_000);

afterAll(async () => {
  page?.close();
  if (host) await stopHost(host);
});

it('shows the keyring\'s message, not a network failure, when the session cannot be read', async () => {
  const keyring = await page.invoke('secret_get', { name: 'session-token' });
  expect(keyring.ok).toBe(false);
  expect(keyring.error).not.toBe('');

  const shown = await waitFor('the start error', () =>
    page.evaluate<string | null>(`document.querySelector('[data-testid="boot-error"]')?.innerText ?? null`),
  );
  expect(shown).toContain('Chưa mở được lớp học');
  expect(shown).toContain(`Kho mật khẩu của máy chưa mở được: ${keyring.error}`);
  expect(shown).not.toContain('Kiểm tra mạng');
});
