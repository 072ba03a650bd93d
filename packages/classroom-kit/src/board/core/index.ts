// The board core for the rest of the interface: the loader, the per-board bridge and the start-up
// hook that loads the core once and gives the pen helpers their handle.
import { installPenCore } from '../pen';
import { loadBoardCore } from './load';

export { BoardCore } from './bridge';
export { ABI_VERSION, CoreRuntime, loadBoardCore, loadedBoardCore, OP } from './load';

/** Loads the core once per loaded interface (its bytes are a chunk of their own) and installs it. */
export function startBoardCore(): Promise<boolean> {
  return loadBoardCore().then((rt) => {
    installPenCore(rt);
    return rt !== null;
  });
}
