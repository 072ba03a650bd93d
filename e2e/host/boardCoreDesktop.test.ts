// The board core in the desktop host: the chunk of the built interface that holds the compiled
// module loads from the host's own content scheme (no fetch of a .wasm file, which the scheme
// refuses), compiles under the served content policy and answers its version.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, waitFor } from '../support/cdp';
import { hostEnvironment, repoRoot, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

const START_URL = 'norvanta-app://localhost/index.html';

let environment: HostEnvironment;
let host: StartedHost;
let page: CdpPage;

beforeAll(async () => {
  environment = hostEnvironment(19361);
  host = startHost(environment);
  page = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url === START_URL, 'the main window'));
  await waitFor('the page', () => page.evaluate<boolean>(`document.readyState === 'complete'`));
}, 60_000);

afterAll(async () => {
  page?.close();
  if (host) await stopHost(host);
});

it('serves the board core chunk and runs the module in the window', async () => {
  // The host embeds the built interface; the chunk's name comes from that build.
  const name = readdirSync(join(repoRoot, 'app', 'dist', 'assets')).find((n) => /^board_core_wasm-.*\.js$/.test(n));
  expect(name).toBeTruthy();
  const chunk = `norvanta-app://localhost/assets/${name}`;
  const answer = await page.evaluate<{ imports: number; version: number }>(`(async () => {
    const { WASM_BYTES_BASE64 } = await import(${JSON.stringify(chunk)});
    const bin = atob(WASM_BYTES_BASE64);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const module = await WebAssembly.compile(bytes);
    const ex = (await WebAssembly.instantiate(module, {})).exports;
    const h = ex.bc_core_new();
    const at = ex.bc_alloc(16);
    const n = ex.bc_call(h, 52, at, 0) >>> 0;
    const version = new DataView(ex.memory.buffer).getUint32(ex.bc_out_ptr(), true);
    return { imports: WebAssembly.Module.imports(module).length, version: n === 4 ? version : -1 };
  })()`);
  expect(answer).toEqual({ imports: 0, version: 5 });
});
