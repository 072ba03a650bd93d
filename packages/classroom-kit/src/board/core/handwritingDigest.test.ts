/// <reference types="vite/client" />
import { expect, it } from 'vitest';
import expected from '../../../../../conformance/board_core/expected.json';
import handwriting from '../../../../../conformance/board_core/handwriting.json';
import { WASM_BYTES_BASE64 } from '../../gen/board_core_wasm';
import { handwritingDigest } from './handwritingDigest';

it('gives the same ink and shape bytes in Node as in the native build', () => {
  const got = handwritingDigest({ wasmBase64: WASM_BYTES_BASE64, strokes: handwriting.strokes });
  expect(got.strokes).toBe(300);
  expect(got.sampleHash).toBe(expected.sampleHash);
  expect(got.digest).toBe(expected.handwritingDigest);
});
