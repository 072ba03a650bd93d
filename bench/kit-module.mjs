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

/** `entry` is relative to the repository root, e.g. packages/classroom-kit/src/board/model/index.ts. */
export async function loadKitModule(entry) {
  execFileSync(join(root, 'scripts', 'gen-proto'), { stdio: 'inherit' });
  const dir = mkdtempSync(join(tmpdir(), 'norvanta-bench-'));
  try {
    const bundle = await rolldown({ input: join(root, entry), platform: 'node', logLevel: 'silent' });
    const file = join(dir, 'module.mjs');
    // One file even when the module imports others dynamically (the board core's bytes).
    await bundle.write({ file, format: 'esm', codeSplitting: false });
    await bundle.close();
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
