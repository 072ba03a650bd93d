// The GPU board's render worker as the benchmark runs it: the real worker, except that a frame
// counts as drawn only once the GPU finished it (the board's own worker reports it when the
// commands are issued, which on a CPU rasteriser says little about the time a frame takes).
import { realTimers } from '../packages/classroom-kit/src/logic/timers';
import type { FromWorker, ToWorker } from '../packages/classroom-kit/src/board/gpu/protocol';
import { loadRenderer } from '../packages/classroom-kit/src/board/gpu/renderer';
import { RenderWorker } from '../packages/classroom-kit/src/board/gpu/renderWorker';

interface WorkerScope {
  postMessage(m: FromWorker): void;
  onmessage: ((e: MessageEvent<ToWorker>) => void) | null;
}

const scope = self as unknown as WorkerScope;
let canvas: OffscreenCanvas | null = null;

const worker = new RenderWorker({
  load: () => loadRenderer(),
  post: (m) => {
    if (m.t === 'drawn') (canvas?.getContext('webgl2') as WebGL2RenderingContext | null)?.finish();
    scope.postMessage(m);
  },
  timers: realTimers,
  clock: () => performance.now(),
});

scope.onmessage = (e) => {
  if (e.data.t === 'init') canvas = e.data.canvas;
  worker.receive(e.data);
};
