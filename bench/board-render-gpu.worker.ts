// The GPU board's render worker as the benchmark runs it: the real worker, except that a frame
// counts as drawn only once the GPU finished it — one pixel is read back, as the 2-D benchmark
// reads one to end its timings (the board's own worker reports a frame when its commands are
// issued, which says little about the time a frame takes; \`finish()\` alone does not wait here).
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
    if (m.t === 'drawn') finish();
    scope.postMessage(m);
  },
  timers: realTimers,
  clock: () => performance.now(),
});

const pixel = new Uint8Array(4);

/** Waits for the GPU: one pixel read back from the drawn frame. */
function finish(): void {
  const gl = canvas?.getContext('webgl2') as WebGL2RenderingContext | null | undefined;
  if (!gl) return;
  const bound = gl.getParameter(gl.READ_FRAMEBUFFER_BINDING) as WebGLFramebuffer | null;
  gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  gl.bindFramebuffer(gl.READ_FRAMEBUFFER, bound);
}
scope.onmessage = (e) => {
  if (e.data.t === 'init') canvas = e.data.canvas;
  worker.receive(e.data);
};
