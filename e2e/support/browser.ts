// Debian's Chromium driven by playwright-core (no browser download). Every launch gets a fresh
// temporary profile from Playwright itself.
import { chromium, type Browser } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM_BIN ?? '/usr/bin/chromium';

/**
 * Switches for WebGL2 on the software rasteriser (SwiftShader): headless Chromium without a GPU
 * falls back to it only while the unsafe-SwiftShader switch allows.
 */
export const SOFTWARE_WEBGL = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] as const;

/** `extraArgs`: further switches (a test whose page is served from memory on a loopback origin turns off the local-network checks with them). */
export function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs,
    ],
  });
}
