// Only the host's own content reaches the command bridge: the main window stays on it (web links
// go to the system browser, other addresses nowhere), and a document of another origin in the
// window cannot call a command.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CdpPage, listTargets, waitFor } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

const OWN_ORIGIN = 'norvanta-app://localhost';
const START_URL = `${OWN_ORIGIN}/index.html`;

let environment: HostEnvironment;
let host: StartedHost;
let page: CdpPage;
let openedFile: string;

// The links the system browser was given (xdg-open hands them to the user's $BROWSER).
function opened(): string[] {
  return existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : [];
}

// The window's one page shows the host's own content.
async function ownTargets(): Promise<boolean> {
  const pages = await pageTargets();
  return pages.length === 1 && pages[0].startsWith(`${OWN_ORIGIN}/`);
}

async function pageTargets(): Promise<string[]> {
  return (await listTargets(environment.debugPort)).filter((t) => t.type === 'page').map((t) => t.url);
}

beforeAll(async () => {
  environment = hostEnvironment(19338);
  openedFile = join(environment.home, 'opened-links.txt');
  // This user's default browser records what it is asked to show.
  const browser = join(environment.home, 'record-browser');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(browser, 0o755);
  const applications = join(environment.home, '.local', 'share', 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, 'record-browser.desktop'), `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  mkdirSync(join(environment.home, '.config'), { recursive: true });
  writeFileSync(join(environment.home, '.config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/http=record-browser.desktop\nx-scheme-handler/https=record-browser.desktop\n');
  host = startHost(environment);
  page = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url === START_URL, 'the main window'));
  await waitFor('the bridge', () => page.evaluate<boolean>(`!!window.__NORVANTA_HOST__ && document.readyState === 'complete'`));
}, 60_000);

afterAll(async () => {
  page?.close();
  if (host) await stopHost(host);
});

describe('the main window keeps to its own content', () => {
  it('sends web links to the system browser and stays where it is', async () => {
    await page.evaluate(`location.href = 'https://example.invalid/bai-tap?x=1'; true`);
    await waitFor('the browser', async () => opened().includes('https://example.invalid/bai-tap?x=1'));
    await page.evaluate(`window.open('http://example.invalid/popup'); true`);
    await waitFor('the browser', async () => opened().includes('http://example.invalid/popup'));

    expect(await page.evaluate(`location.origin`)).toBe(OWN_ORIGIN);
    expect(await ownTargets()).toBe(true);
    expect((await page.invoke('device_info')).ok).toBe(true);
  });

  it('refuses other addresses without opening anything', async () => {
    const before = opened().length;
    for (const address of ['file:///etc/hostname', 'data:text/html,<p>x</p>', 'norvanta-app://elsewhere/index.html', 'about:blank']) {
      await page.evaluate(`location.href = ${JSON.stringify(address)}; true`);
    }
    // about:blank is committed without asking; the window then goes back to its own page.
    await waitFor('the own page again', () => page.evaluate<boolean>(`location.origin === ${JSON.stringify(OWN_ORIGIN)} && !!window.__NORVANTA_HOST__ && document.readyState === 'complete'`));
    expect(await ownTargets()).toBe(true);
    expect(opened()).toHaveLength(before);
  });
});

describe('a document of another origin', () => {
  it('in a frame of the window cannot reach the bridge nor move the window', async () => {
    // A sandboxed frame has an origin of its own (opaque) though its text comes from the page.
    const probe = await page.evaluate<{ host: string; qt: string; parentHost: string }>(`new Promise((resolve) => {
      const nonce = document.querySelector('script[nonce]').nonce;
      const frame = document.createElement('iframe');
      frame.setAttribute('sandbox', 'allow-scripts allow-top-navigation');
      frame.srcdoc = '<script nonce="' + nonce + '">' + ${JSON.stringify(`
        parent.postMessage({
          host: typeof window.__NORVANTA_HOST__,
          qt: typeof qt === 'undefined' ? 'none' : typeof qt.webChannelTransport,
          parentHost: (() => { try { return typeof parent.__NORVANTA_HOST__; } catch (e) { return 'blocked'; } })(),
        }, '*');
        try { top.location.href = 'https://example.invalid/from-frame'; } catch (e) {}
      `)} + '<\\/script>';
      window.addEventListener('message', (event) => resolve(event.data), { once: true });
      document.body.appendChild(frame);
    })`);
    // Neither the bridge nor the channel under it exists in the frame.
    expect(probe).toEqual({ host: 'undefined', qt: 'none', parentHost: 'blocked' });
    await waitFor('the browser', async () => opened().includes('https://example.invalid/from-frame'));
    expect(await page.evaluate(`location.origin`)).toBe(OWN_ORIGIN);
    expect(await ownTargets()).toBe(true);
  });
});
