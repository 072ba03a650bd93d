// The board core in the desktop host: the interface loads its compiled module at start-up from the
// host's own content scheme (no fetch of a .wasm file, which the scheme refuses), under the
// served content policy, and the module answers its version.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { CdpPage, waitFor } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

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

it('loads the board core chunk at start-up and runs the module', async () => {
  // The start-up hook imported the chunk that holds the module's bytes.
  const chunk = await waitFor('the board core chunk', () =>
    page.evaluate<string | null>(
      `performance.getEntriesByType('resource').map((e) => e.name).find((n) => /board_core_wasm-[^/]*\\.js$/.test(n)) ?? null`,
    ),
  );
  expect(chunk.startsWith('norvanta-app://localhost/')).toBe(true);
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
