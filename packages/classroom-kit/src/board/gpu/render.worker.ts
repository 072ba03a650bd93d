/**
 * The GPU board's render worker (named `board-render`): one per GPU board, started by `GpuBoard`
 * with the board's canvas. It loads the renderer module and does what `RenderWorker` describes.
 */
import { realTimers } from '../../logic/timers';
import type { FromWorker, ToWorker } from './protocol';
import { loadRenderer } from './renderer';
import { RenderWorker } from './renderWorker';

/** What this file uses of the worker's global scope. */
interface WorkerScope {
  postMessage(m: FromWorker): void;
  onmessage: ((e: MessageEvent<ToWorker>) => void) | null;
  readonly fonts: FontFaceSet;
}

const scope = self as unknown as WorkerScope;

const worker = new RenderWorker({
  load: () => loadRenderer(),
  post: (m: FromWorker) => scope.postMessage(m),
  timers: realTimers,
  clock: () => performance.now(),
  addFont: (family, url, descriptors) => {
    const face = new FontFace(family, `url(${JSON.stringify(url)})`, descriptors);
    scope.fonts.add(face);
    return face.load();
  },
});

scope.onmessage = (e: MessageEvent<ToWorker>) => worker.receive(e.data);
