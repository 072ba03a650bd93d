// One way for the browser benchmarks to run a bench page: bundle it (with everything it imports and
// the workers it starts),
// launch Debian's Chromium headless, serve the bundle from memory under a made-up origin and wait
// for the page to set `window.fixtureReady`. The caller closes the browser.
import { chromium } from 'playwright-core';
import { build } from 'vite';

/** Switches for WebGL2 on the software rasteriser (SwiftShader) of a machine without a GPU. */
export const SOFTWARE_WEBGL = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

/** The bundle of a bench page: file name → text (workers the page starts are bundled as module workers). */
async function bundlePage(entry) {
  const out = await build({
    configFile: false,
    logLevel: 'silent',
    build: { write: false, minify: false, target: 'es2022', rollupOptions: { input: entry, output: { format: 'es', entryFileNames: 'entry.js' } } },
    worker: { format: 'es' },
  });
  const files = new Map();
  for (const o of Array.isArray(out) ? out : [out]) for (const f of o.output) files.set(f.fileName, f.type === 'chunk' ? f.code : String(f.source));
  return files;
}

export async function openBenchPage(entry, extraArgs = [], viewport = undefined) {
  const files = await bundlePage(entry);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', ...extraArgs],
  });
  const page = await browser.newPage(viewport ? { viewport } : {});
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
