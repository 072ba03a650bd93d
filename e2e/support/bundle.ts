// Bundles a browser module of the repository (with everything it imports) for a Chromium page,
// served from memory under a made-up origin so that chunks and the board core load as they do
// in the application.
import type { Page } from 'playwright-core';
import { build } from 'vite';

interface Output {
  readonly output: readonly ({ type: 'chunk'; fileName: string; code: string } | { type: 'asset'; fileName: string; source: string | Uint8Array })[];
}

export const FIXTURE_ORIGIN = 'http://fixture.test';

export async function bundle(entry: string): Promise<Map<string, string>> {
  const out = (await build({
    configFile: false,
    logLevel: 'silent',
    build: { write: false, minify: false, target: 'es2022', rollupOptions: { input: entry, output: { format: 'es', entryFileNames: 'entry.js' } } },
    worker: { format: 'es' },
  })) as unknown as Output | Output[];
  const files = new Map<string, string>();
  for (const o of Array.isArray(out) ? out : [out]) {
    for (const f of o.output) files.set(f.fileName, f.type === 'chunk' ? f.code : String(f.source));
  }
  return files;
}

/**
 * Opens a blank page that runs the bundle's entry; resolves once it loaded. Served under `origin`
 * (a made-up one unless a test needs the page on a real server's origin, for its sockets).
 */
export async function openBundle(page: Page, files: Map<string, string>, origin = FIXTURE_ORIGIN): Promise<void> {
  await page.route(`${origin}/**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    if (origin !== FIXTURE_ORIGIN && name !== 'index.html' && !files.has(name)) return route.fallback();
    if (name === '' || name === 'index.html') {
      return route.fulfill({ contentType: 'text/html', body: '<!doctype html><meta charset="utf-8"><body style="margin:0"><script type="module" src="/entry.js"></script>' });
    }
    const body = files.get(name);
    return body === undefined ? route.fulfill({ status: 404 }) : route.fulfill({ contentType: 'text/javascript', body });
  });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => (window as unknown as { fixtureReady?: boolean }).fixtureReady === true);
}
