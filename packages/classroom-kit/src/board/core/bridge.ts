// One board's view of the board core: a handle taken at first use and renewed after the runtime
// rebuilt its instance, typed calls that answer null on any failure, and `takeReset()` telling
// the engine once that the core forgot everything (its ghosts and its own stroke).
import type { CoreRuntime } from './load';
import { type Reader, Writer } from './wire';

export class BoardCore {
  private handle: number | null = null;
  private epoch: number;
  private resetSeen = true;
  private readonly writer = new Writer();

  constructor(readonly runtime: CoreRuntime) {
    this.epoch = runtime.epoch;
  }

  private sync(): void {
    if (this.runtime.epoch !== this.epoch) {
      this.epoch = this.runtime.epoch;
      this.handle = null;
      this.resetSeen = false;
    }
  }

  /** True once after the core was rebuilt under this board. */
  takeReset(): boolean {
    this.sync();
    if (this.resetSeen) return false;
    this.resetSeen = true;
    return true;
  }

  /** Runs op with the arguments `write` puts down and decodes the result with `read`. */
  call<T>(op: number, write: ((w: Writer) => void) | null, read: (r: Reader) => T): T | null {
    this.sync();
    if (this.handle === null) {
      this.handle = this.runtime.newHandle();
      if (this.handle === null) return null;
      this.sync();
    }
    this.writer.reset();
    write?.(this.writer);
    return this.runtime.callWith(this.handle, op, this.writer.bytesView(), read);
  }

  dispose(): void {
    this.sync();
    if (this.handle !== null) this.runtime.dropHandle(this.handle);
    this.handle = null;
  }
}
