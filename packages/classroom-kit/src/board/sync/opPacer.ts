import type { Timers } from '../../logic/timers';
import type { TokenBucket } from './tokenBucket';

/** What the pacer needs of the connection. */
export interface PacerLink {
  /** The socket is open. */
  open(): boolean;
  /** The op still wants sending: pending or ephemeral, not settled or withdrawn meanwhile. */
  live(opId: string): boolean;
  send(opId: string): void;
}

/**
 * Op frames through a token bucket: an op goes out at once only when nothing waits and a token
 * is there; otherwise it waits in the outbox for a single timer.
 */
export class OpPacer {
  private outbox: string[] = [];
  private timer: unknown = null;

  constructor(
    private readonly bucket: TokenBucket,
    private readonly timers: Timers,
    private readonly link: PacerLink,
  ) {}

  push(opId: string): void {
    if (this.outbox.length === 0 && this.bucket.take()) {
      this.link.send(opId);
      return;
    }
    this.outbox.push(opId);
    this.arm();
  }

  drop(opId: string): void {
    this.outbox = this.outbox.filter((id) => id !== opId);
  }

  /** Forgets the outbox (the ops stay pending) and its timer. */
  clear(): void {
    this.outbox = [];
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private arm(): void {
    if (this.timer !== null) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.release();
    }, this.bucket.waitMs());
  }

  private release(): void {
    if (!this.link.open()) {
      this.outbox = [];
      return;
    }
    while (this.outbox.length > 0) {
      const id = this.outbox[0] as string;
      if (!this.link.live(id)) {
        this.outbox.shift();
        continue;
      }
      if (!this.bucket.take()) break;
      this.outbox.shift();
      this.link.send(id);
    }
    if (this.outbox.length > 0) this.arm();
  }
}
