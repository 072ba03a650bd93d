// The GPU board's render worker on the renderer module's test build, which traps on a `put` of
// kind 250 as a fault inside the module would. After the message `{t: 'arm-trap'}` the next mesh
// object put goes in with that kind: the board's real worker then meets a real trap.
import { base64Bytes } from '../../packages/classroom-kit/src/board/core/load';
import type { FromWorker, ToWorker } from '../../packages/classroom-kit/src/board/gpu/protocol';
import { loadRenderer } from '../../packages/classroom-kit/src/board/gpu/renderer';
import type { Renderer } from '../../packages/classroom-kit/src/board/gpu/rendererTypes';
import { RenderWorker } from '../../packages/classroom-kit/src/board/gpu/renderWorker';
import { WASM_BYTES_BASE64 as TEST_MODULE } from '../../packages/classroom-kit/src/gen/board_render_test_wasm';
import { realTimers } from '../../packages/classroom-kit/src/logic/timers';

/** The kind the test build traps on. */
const TRAP_KIND = 250;

interface WorkerScope {
  postMessage(m: FromWorker): void;
  onmessage: ((e: MessageEvent<ToWorker | { t: 'arm-trap' }>) => void) | null;
}

const scope = self as unknown as WorkerScope;
let armed = false;

const worker = new RenderWorker({
  load: async () => {
    const mod = await loadRenderer(base64Bytes(TEST_MODULE));
    return {
      ...mod,
      abi: () => mod.abi(),
      heap_live: () => mod.heap_live(),
      heap_peak: () => mod.heap_peak(),
      memory_bytes: () => mod.memory_bytes(),
      async create(canvas, preferWebGpu, msaa): Promise<Renderer> {
        const r = await mod.create(canvas, preferWebGpu, msaa);
        const put = r.put.bind(r);
        r.put = (h, kind, ...rest) => put(h, armed ? (TRAP_KIND as typeof kind) : kind, ...rest);
        return r;
      },
    };
  },
  post: (m) => scope.postMessage(m),
  timers: realTimers,
  clock: () => performance.now(),
});

scope.onmessage = (e) => {
  if (e.data.t === 'arm-trap') armed = true;
  else worker.receive(e.data);
};
