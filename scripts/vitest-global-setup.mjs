// Vitest global setup of the root config: the interface's wire codecs and its
// compiled modules (the board core) are generated at build time, so a test run on a fresh checkout generates them
// first (a no-op when they are up to date).
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';

export default function setup() {
  execFileSync(resolve(import.meta.dirname, 'gen-proto'), { stdio: 'inherit' });
  execFileSync(resolve(import.meta.dirname, 'gen-wasm'), { stdio: 'inherit' });
}
