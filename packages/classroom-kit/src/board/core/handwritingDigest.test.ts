import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, it } from 'vitest';
import { WASM_BYTES_BASE64 } from '../../gen/board_core_wasm';
import { handwritingDigest } from './handwritingDigest';

const dir = resolve(import.meta.dirname, '../../../../../conformance/board_core');

it('gives the same ink and shape bytes in Node as in the native build', () => {
  const { strokes } = JSON.parse(readFileSync(resolve(dir, 'handwriting.json'), 'utf8'));
  const expected = JSON.parse(readFileSync(resolve(dir, 'expected.json'), 'utf8'));
  const got = handwritingDigest({ wasmBase64: WASM_BYTES_BASE64, strokes });
  expect(got.strokes).toBe(300);
  expect(got.sampleHash).toBe(expected.sampleHash);
  expect(got.digest).toBe(expected.handwritingDigest);
});
