// The board core in Chromium: the compiled module gives the same ink and shape bytes on the shared
// handwriting strokes as the native build and Node (the expected values beside the strokes).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { WASM_BYTES_BASE64 } from '../../packages/classroom-kit/src/gen/board_core_wasm';
import { handwritingDigest } from '../../packages/classroom-kit/src/board/core/handwritingDigest';
import { launchChromium } from '../support/browser';

const dir = resolve(import.meta.dirname, '../../conformance/board_core');
let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

it('computes byte-identical ink and shape in Chromium', async () => {
  const { strokes } = JSON.parse(readFileSync(resolve(dir, 'handwriting.json'), 'utf8'));
  const expected = JSON.parse(readFileSync(resolve(dir, 'expected.json'), 'utf8'));
  const page = await browser.newPage();
  const got = await page.evaluate(handwritingDigest, { wasmBase64: WASM_BYTES_BASE64, strokes });
  expect(got.strokes).toBe(300);
  expect(got.sampleHash).toBe(expected.sampleHash);
  expect(got.digest).toBe(expected.handwritingDigest);
});
