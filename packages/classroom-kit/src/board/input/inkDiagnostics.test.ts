import { describe, expect, it } from 'vitest';
import { INK_DEFAULTS } from '../inkSettings';
import { inkDiagnostics, installInkDiagnostics } from './inkDiagnostics';

describe('ink diagnostics', () => {
  const trace = { type: 'mouse' as const, ratio: 2, grid: 0.5, unitsPerPx: 1.6, events: [1, 2, 3] };
  const stat = { samples: 10, kept: 8, latencyP95: [1, 2, 3], latencyMax: [4, 5, 6], reasons: [7, 1, 0] };

  it('names the download by its time and holds the configuration, the strokes and their statistics', () => {
    const d = inkDiagnostics({ config: INK_DEFAULTS, coreLive: true, stats: () => [stat], traces: () => [trace], now: () => 1234.4 });
    const { name, json } = d.snapshot();
    expect(name).toBe('ink-trace-1234.json');
    expect(JSON.parse(json)).toMatchObject({ time: 1234, coreLive: true, config: INK_DEFAULTS, strokes: [trace], stats: [stat] });
  });

  it('is on the window only while the smooth pen or tracing is on', () => {
    const w = globalThis as unknown as { norvantaInk?: unknown };
    const src = { coreLive: false, stats: () => [], traces: () => [] };
    installInkDiagnostics({ ...src, config: { ...INK_DEFAULTS, on: false, trace: false } })();
    expect(w.norvantaInk).toBeUndefined();
    const remove = installInkDiagnostics({ ...src, config: { ...INK_DEFAULTS, on: false, trace: true } });
    expect(w.norvantaInk).toBeDefined();
    remove();
    expect(w.norvantaInk).toBeUndefined();
  });
});
