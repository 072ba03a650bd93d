// The `norvantaInk` diagnostics hook: the smooth pen's configuration, the statistics of the last
// strokes, the raw mouse traces, and a download of all of it as one JSON file. Installed only
// while the smooth pen or the trace setting is on; nothing on screen reads it.
import type { InkConfig } from '../inkSettings';
import type { InkStat } from '../engine/strokesAndErasing';
import type { RawTrace } from './types';

export interface InkDiagnostics {
  readonly config: InkConfig;
  stats(): readonly InkStat[];
  traces(): readonly RawTrace[];
  /** The file's name and contents as they are downloaded. */
  snapshot(): { name: string; json: string };
  download(): void;
}

export interface InkSources {
  readonly config: InkConfig;
  readonly coreLive: boolean;
  stats(): readonly InkStat[];
  traces(): readonly RawTrace[];
  readonly now?: () => number;
}

export function inkDiagnostics(src: InkSources): InkDiagnostics {
  const snapshot = () => {
    const at = Math.round((src.now ?? Date.now)());
    const body = {
      time: at,
      userAgent: typeof navigator === 'object' ? navigator.userAgent : '',
      devicePixelRatio: typeof devicePixelRatio === 'number' ? devicePixelRatio : 1,
      coreLive: src.coreLive,
      config: src.config,
      strokes: src.traces(),
      stats: src.stats(),
    };
    return { name: `ink-trace-${at}.json`, json: JSON.stringify(body) };
  };
  return {
    config: src.config,
    stats: src.stats,
    traces: src.traces,
    snapshot,
    download() {
      if (typeof document !== 'object') return;
      const { name, json } = snapshot();
      const url = URL.createObjectURL(new Blob([json], { type: 'application/json' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 0);
    },
  };
}

/** Puts the hook on the window while the smooth pen or tracing is on; returns its removal. */
export function installInkDiagnostics(src: InkSources): () => void {
  if (typeof window !== 'object' || !(src.config.on || src.config.trace)) return () => {};
  const hook = inkDiagnostics(src);
  const w = window as unknown as { norvantaInk?: InkDiagnostics };
  w.norvantaInk = hook;
  return () => {
    if (w.norvantaInk === hook) delete w.norvantaInk;
  };
}
