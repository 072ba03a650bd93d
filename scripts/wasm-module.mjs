// Writes a compiled module's bytes into a TypeScript module as base64: `node wasm-module.mjs
// <in.wasm> <out.ts>`. The interface loads its compiled modules from these instead of fetching
// the .wasm file, because the desktop host's custom content scheme refuses fetch() of the page's
// own files; inlined bytes work the same in the host, in browsers, in workers and in Node.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, basename } from 'node:path';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node wasm-module.mjs <in.wasm> <out.ts>');
  process.exit(2);
}
const bytes = readFileSync(input);
mkdirSync(dirname(output), { recursive: true });
writeFileSync(
  output,
  `// Generated from ${basename(input)} by scripts/wasm-module.mjs; do not edit.\n` +
    `export const WASM_BYTES_BASE64 = '${bytes.toString('base64')}';\n` +
    `export const WASM_SIZE = ${bytes.length};\n`,
);
