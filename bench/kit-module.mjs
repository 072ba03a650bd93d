// Loads a TypeScript module of the interface into a benchmark: generates the wire codecs when
// they are stale, bundles the module with rolldown (shipped with vite) into a temporary file and
// imports it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { rolldown } from 'rolldown';

const root = resolve(import.meta.dirname, '..');

/**
 * `entry` is relative to the repository root, e.g. packages/classroom-kit/src/board/model/index.ts.
 * `packagesOutside`: installed packages are imported as they are rather than bundled (tools such
 * as the browser driver and the bundler, which do not survive bundling).
 */
export async function loadKitModule(entry, { packagesOutside = false } = {}) {
  execFileSync(join(root, 'scripts', 'gen-proto'), { stdio: 'inherit' });
  // With packages outside, the bundle lies two folders below the root, as the repository's own
  // modules do: the packages resolve from there, and so do paths the modules build from their folder.
  const dir = mkdtempSync(packagesOutside ? join(root, 'node_modules', '.bench-') : join(tmpdir(), 'norvanta-bench-'));
  try {
    const external = packagesOutside ? [/^[^./]/] : undefined;
    const bundle = await rolldown({ input: join(root, entry), platform: 'node', logLevel: 'silent', ...(external ? { external } : {}) });
    const file = join(dir, 'module.mjs');
    // One file even when the module imports others dynamically (the board core's bytes).
    await bundle.write({ file, format: 'esm', codeSplitting: false });
    await bundle.close();
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
