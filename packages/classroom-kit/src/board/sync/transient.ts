/**
 * Frames that are never queued: stroke progress, views, laser, spotlight, pointer, text drafts
 * and playback health go out only while online; the round-trip probe.
 */
import { create, type MessageInitShape } from '@bufbuild/protobuf';
import {
  LaserSchema,
  PlaybackHealthSchema,
  PointerSchema,
  SpotlightSchema,
  StrokeProgressSchema,
  TextDraftSchema,
  ViewProgressSchema,
  type ClientFrame,
} from '../wire';
import type { BoardLink } from './boardLink';
import { HEALTH_EVERY_MS } from './constants';
import type { SyncContext } from './syncContext';

interface HealthReport {
  readonly boardId: string;
  readonly ok: boolean;
  readonly reason: string;
}

export class TransientFrames {
  private rttSince: number | null = null;
  private lastHealthAt = -Infinity;
  private healthNext: HealthReport | null = null;
  private healthTimer: unknown = null;

  constructor(
    private readonly ctx: SyncContext,
    private readonly link: BoardLink,
  ) {}

  stop(): void {
    if (this.healthTimer !== null) this.ctx.timers.clearTimeout(this.healthTimer);
    this.healthTimer = null;
    this.healthNext = null;
    this.rttSince = null;
  }

  private send(kind: ClientFrame['kind']): boolean {
    return this.ctx.online && this.link.send(kind);
  }

  sendProgress(frame: MessageInitShape<typeof StrokeProgressSchema>): boolean {
    return this.send({ case: 'strokeProgress', value: create(StrokeProgressSchema, frame) });
  }

  sendView(frame: MessageInitShape<typeof ViewProgressSchema>): boolean {
    return this.send({ case: 'viewProgress', value: create(ViewProgressSchema, frame) });
  }

  sendLaser(frame: MessageInitShape<typeof LaserSchema>): boolean {
    return this.send({ case: 'laser', value: create(LaserSchema, frame) });
  }

  sendSpotlight(frame: MessageInitShape<typeof SpotlightSchema>): boolean {
    return this.send({ case: 'spotlight', value: create(SpotlightSchema, frame) });
  }

  sendPointer(frame: MessageInitShape<typeof PointerSchema>): boolean {
    return this.send({ case: 'pointer', value: create(PointerSchema, frame) });
  }

  sendTextDraft(frame: MessageInitShape<typeof TextDraftSchema>): boolean {
    return this.send({ case: 'textDraft', value: create(TextDraftSchema, frame) });
  }

  /** Spaced at least `HEALTH_EVERY_MS` apart; within the window the newest state waits for its end. */
  sendPlaybackHealth(boardId: string, ok: boolean, reason: string): boolean {
    const { ctx } = this;
    if (!ctx.online) return false;
    const wait = this.lastHealthAt + HEALTH_EVERY_MS - ctx.mono();
    if (wait > 0) {
      this.healthNext = { boardId, ok, reason };
      if (this.healthTimer === null) {
        this.healthTimer = ctx.timers.setTimeout(() => {
          this.healthTimer = null;
          const next = this.healthNext;
          this.healthNext = null;
          if (next !== null) this.sendPlaybackHealth(next.boardId, next.ok, next.reason);
        }, wait);
      }
      return true;
    }
    const sent = this.link.send({
      case: 'playbackHealth',
      value: create(PlaybackHealthSchema, { boardId, ok, reason: ok ? '' : reason }),
    });
    if (sent) this.lastHealthAt = ctx.mono();
    return sent;
  }

  probeRtt(): void {
    if (!this.ctx.online || this.rttSince !== null) return;
    const at = this.ctx.mono();
    if (this.link.ping()) this.rttSince = at;
  }

  /** A `Pong` arrived: the round trip of an outstanding probe. */
  pong(): void {
    if (this.rttSince === null) return;
    const rtt = this.ctx.mono() - this.rttSince;
    this.rttSince = null;
    this.ctx.emit('onRtt', rtt);
  }
}
