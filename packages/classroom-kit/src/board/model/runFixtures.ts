import type { BRun } from './types';

/** A run of black regular text at size 30, with any style field overridden (tests). */
export function plainRun(text: string, over: Partial<BRun> = {}): BRun {
  return { text, color: 'black', fontSize: 30, bold: false, italic: false, ...over };
}
