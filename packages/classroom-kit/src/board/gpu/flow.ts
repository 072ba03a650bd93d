/**
 * Flow control of the frames going to the GPU worker: at most one frame in flight. A frame is in
 * flight from its sending until the worker reports it `drawn`, or for `INFLIGHT_MAX_MS` at most;
 * meanwhile changes merge into one pending frame, which goes when the worker catches up or, at the
 * latest, when that time is up. The first frame after `ready` must be drawn within `FIRST_DRAW_MS`.
 */
import type { Timers } from '../../logic/timers';
import { FIRST_DRAW_MS, INFLIGHT_MAX_MS, mergeFrames, type FrameMsg } from './protocol';

/** A frame without its sequence number, which is given when it goes. */
export type FrameChanges = Omit<FrameMsg, 't' | 'seq'>;

export interface FlowEvents {
  send(frame: FrameMsg): void;
  /** The first frame was not drawn in time (ms waited). */
  late(ms: number): void;
}

export class FrameFlow {
  private pending: FrameMsg | null = null;
  private seq = 0;
  /** The frame in flight: its number and when it went. */
  private flight: { seq: number; at: number } | null = null;
  private timer: unknown = null;
  private firstTimer: unknown = null;
  private drewAny = false;
  private stopped = false;
  /** Frames sent and merged, for diagnostics. */
  readonly counts = { sent: 0, merged: 0 };

  constructor(
    private readonly timers: Timers,
    private readonly events: FlowEvents,
  ) {}

  /** Adds changes to the pending frame. */
  add(changes: FrameChanges): void {
    if (this.stopped) return;
    if (this.pending) this.counts.merged += 1;
    this.pending = mergeFrames(this.pending, { ...changes, t: 'frame', seq: 0 });
  }

  get hasPending(): boolean {
    return this.pending !== null;
  }

  get inFlight(): boolean {
    return this.flight !== null && this.timers.now() - this.flight.at < INFLIGHT_MAX_MS;
  }

  /** Sends the pending frame unless one is still in flight; then the timer sends it anyway. */
  flush(): void {
    if (this.stopped || !this.pending) return;
    if (this.inFlight) {
      this.arm();
      return;
    }
    this.send();
  }

  /** The worker is ready: its first frame must now be drawn in time. */
  ready(): void {
    if (this.stopped || this.drewAny || this.firstTimer !== null) return;
    const from = this.timers.now();
    this.firstTimer = this.timers.setTimeout(() => {
      this.firstTimer = null;
      if (!this.drewAny && !this.stopped) this.events.late(this.timers.now() - from);
    }, FIRST_DRAW_MS);
  }

  /** The worker drew up to `seq`; a frame that waited goes now. Returns whether it was the first. */
  drawn(seq: number): boolean {
    if (this.stopped) return false;
    const first = !this.drewAny;
    this.drewAny = true;
    if (this.firstTimer !== null) {
      this.timers.clearTimeout(this.firstTimer);
      this.firstTimer = null;
    }
    if (this.flight && seq >= this.flight.seq) {
      this.flight = null;
      this.disarm();
      if (this.pending) this.send();
    }
    return first;
  }

  stop(): void {
    this.stopped = true;
    this.pending = null;
    this.disarm();
    if (this.firstTimer !== null) this.timers.clearTimeout(this.firstTimer);
    this.firstTimer = null;
  }

  private send(): void {
    const frame = { ...(this.pending as FrameMsg), seq: ++this.seq };
    this.pending = null;
    this.disarm();
    this.flight = { seq: frame.seq, at: this.timers.now() };
    this.counts.sent += 1;
    this.events.send(frame);
  }

  private arm(): void {
    if (this.timer !== null || !this.flight) return;
    const wait = Math.max(0, this.flight.at + INFLIGHT_MAX_MS - this.timers.now());
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (this.pending && !this.stopped) this.send();
    }, wait);
  }

  private disarm(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
