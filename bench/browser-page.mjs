// One way for the browser benchmarks to run a bench page: bundle it (with everything it imports),
// launch Debian's Chromium headless, serve the bundle from memory under a made-up origin and wait
// for the page to set `window.fixtureReady`. The caller closes the browser.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { rolldown } from 'rolldown';

/** Switches for WebGL2 on the software rasteriser (SwiftShader) of a machine without a GPU. */
export const SOFTWARE_WEBGL = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

export async function openBenchPage(entry, extraArgs = []) {
  const dir = mkdtempSync(join(tmpdir(), 'norvanta-bench-'));
  const files = new Map();
  try {
    const bundle = await rolldown({ input: entry, platform: 'browser', logLevel: 'silent' });
    await bundle.write({ dir, format: 'esm', entryFileNames: 'entry.js' });
    await bundle.close();
    for (const f of readdirSync(dir)) files.set(f, readFileSync(join(dir, f), 'utf8'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', ...extraArgs],
  });
  const page = await browser.newPage();
  const origin = 'http://bench.test';
  await page.route(`${origin}/**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    if (name === 'index.html') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><body style="margin:0"><script type="module" src="/entry.js"></script>' });
    const body = files.get(name);
    return body === undefined ? route.fulfill({ status: 404 }) : route.fulfill({ contentType: 'text/javascript', body });
  });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => window.fixtureReady === true, null, { timeout: 60_000 });
  return { browser, page };
}
