// The board renderer in Chromium against reviewed reference images: a page with every object
// kind (rotated shapes, dashes, arrows, a highlighter over ink, text runs, images loaded, loading
// and gone) at two device pixel ratios, every background on light and chalk surfaces, and the
// page's 160 × 90 thumbnail against the page itself. NORVANTA_UPDATE_REFERENCES=1 rewrites the
// references (review them before committing).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { bundle, openBundle } from '../support/bundle';

const refDir = resolve(import.meta.dirname, 'reference');
const update = process.env.NORVANTA_UPDATE_REFERENCES === '1';
/** A channel may differ by this much (anti-aliasing, font hinting) … */
const CHANNEL_TOL = 24;
/** … on at most this share of the pixels. */
const PIXEL_SHARE = 0.0005;

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const files = await bundle(resolve(import.meta.dirname, 'fixture.ts'));
  browser = await launchChromium();
  page = await browser.newPage();
  await openBundle(page, files);
});

afterAll(async () => {
  await browser?.close();
});

const dataUrlOf = (file: string) => `data:image/png;base64,${readFileSync(file).toString('base64')}`;

async function matchesReference(name: string, got: string): Promise<void> {
  const file = resolve(refDir, `${name}.png`);
  if (update || !existsSync(file)) {
    mkdirSync(refDir, { recursive: true });
    writeFileSync(file, Buffer.from(got.slice(got.indexOf(',') + 1), 'base64'));
    if (!update) throw new Error(`no reference image ${name}.png yet: written, review it`);
    return;
  }
  const d = await page.evaluate(([a, b, tol]) => window.fixture.compare(a as string, b as string, tol as number), [got, dataUrlOf(file), CHANNEL_TOL] as const);
  expect(d.differing, `${name}: ${d.differing} of ${d.w * d.h} pixels differ (largest ${d.max})`).toBeGreaterThanOrEqual(0);
  expect(d.differing / (d.w * d.h)).toBeLessThanOrEqual(PIXEL_SHARE);
}

describe('the board renderer', () => {
  it.each([1, 2])('draws every object kind as reviewed, at device pixel ratio %d', async (dpr) => {
    const got = await page.evaluate((r) => window.fixture.objects(r), dpr);
    await matchesReference(`objects@${dpr}x`, got);
  });

  it('draws every background on light and chalk pages as reviewed', async () => {
    await matchesReference('backgrounds', await page.evaluate(() => window.fixture.backgrounds()));
  });

  it('draws the same page at both pixel ratios (the 2× image scaled down matches the 1× one)', async () => {
    const d = await page.evaluate(async () => {
      const one = await window.fixture.objects(1);
      const two = await window.fixture.objects(2);
      const bmp = await createImageBitmap(await (await fetch(two)).blob());
      const c = new OffscreenCanvas(bmp.width / 2, bmp.height / 2);
      const ctx = c.getContext('2d') as OffscreenCanvasRenderingContext2D;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(bmp, 0, 0, c.width, c.height);
      const blob = await c.convertToBlob({ type: 'image/png' });
      const half = await new Promise<string>((res) => {
        const fr = new FileReader();
        fr.onload = () => res(String(fr.result));
        fr.readAsDataURL(blob);
      });
      return window.fixture.compare(one, half, 64);
    });
    expect(d.differing).toBeGreaterThanOrEqual(0);
    expect(d.differing / (d.w * d.h)).toBeLessThan(0.02);
  });

  it('gives a 160 × 90 thumbnail that matches the page at thumbnail size', async () => {
    const d = await page.evaluate(async () => {
      const thumb = await window.fixture.thumbnail();
      const ref = await window.fixture.thumbnailReference();
      return window.fixture.compare(thumb, ref, 80);
    });
    expect([d.w, d.h]).toEqual([160, 90]);
    expect(d.differing / (d.w * d.h)).toBeLessThan(0.03);
    expect(d.mean).toBeLessThan(6);
  });
});
