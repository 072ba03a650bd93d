/**
 * One screen's view of the realtime channel being down: the offline indicator (not during the
 * first seconds after mounting, while the socket may still be dialing), the polls that stand in
 * for the channel while it is down, and the single read once it is back.
 */
import { createStore, type RandomUnit, type StoreCell, type Timers } from '@norvanta/classroom-kit';
import { CONNECT_GRACE_MS, POLL_MS, offlinePollFirstMs, resyncDelayMs } from '../../lib/rt';

export interface SessionOfflineOptions {
  readonly timers: Timers;
  readonly random: RandomUnit;
  /** Reads the screen's state while the socket is down. */
  readonly onPoll: () => void;
  /** Reads the screen's state once after the socket came back. */
  readonly onResync: () => void;
}

export class SessionOffline {
  private ws: boolean;
  private browser: boolean;
  private graceOver = false;
  /** The socket was up at some point since mounting. */
  private everUp: boolean;
  /** Something may have been missed: read once the socket is back. */
  private missed = false;
  private graceTimer: unknown;
  private pollTimer: unknown = null;
  private resyncTimer: unknown = null;
  private readonly offline: StoreCell<boolean>;
  private stopped = false;

  constructor(
    private readonly options: SessionOfflineOptions,
    wsOnline: boolean,
    browserOnline: boolean,
  ) {
    this.ws = wsOnline;
    this.browser = browserOnline;
    // The screen has just read its state: the first connection needs no read.
    this.everUp = wsOnline;
    this.offline = createStore(this.compute());
    this.graceTimer = options.timers.setTimeout(() => {
      this.graceTimer = null;
      this.graceOver = true;
      this.refresh();
    }, CONNECT_GRACE_MS);
    if (!wsOnline) this.startPolls();
  }

  readonly subscribe = (listener: () => void): (() => void) => this.offline.subscribe(listener);

  readonly getSnapshot = (): boolean => this.offline.getSnapshot();

  update(wsOnline: boolean, browserOnline: boolean): void {
    if (this.stopped) return;
    this.browser = browserOnline;
    if (wsOnline !== this.ws) {
      this.ws = wsOnline;
      if (wsOnline) this.cameBack();
      else this.wentDown();
    }
    this.refresh();
  }

  stop(): void {
    this.stopped = true;
    const { timers } = this.options;
    for (const timer of [this.graceTimer, this.pollTimer, this.resyncTimer]) {
      if (timer !== null) timers.clearTimeout(timer);
    }
    this.graceTimer = this.pollTimer = this.resyncTimer = null;
  }

  private compute(): boolean {
    return !this.browser || (!this.ws && this.graceOver);
  }

  private refresh(): void {
    this.offline.set(this.compute());
  }

  private wentDown(): void {
    if (this.everUp) this.missed = true;
    // A read waiting for the return is put off until the next return: still one read.
    this.clear('resyncTimer');
    this.startPolls();
  }

  private cameBack(): void {
    this.everUp = true;
    this.clear('pollTimer');
    if (!this.missed) return;
    const { timers, random } = this.options;
    this.clear('resyncTimer');
    this.resyncTimer = timers.setTimeout(() => {
      this.resyncTimer = null;
      this.missed = false;
      this.options.onResync();
    }, resyncDelayMs(random));
  }

  private startPolls(): void {
    if (this.pollTimer !== null) return;
    const { timers, random } = this.options;
    const poll = (): void => {
      this.pollTimer = timers.setTimeout(poll, POLL_MS);
      this.missed = true;
      this.options.onPoll();
    };
    this.pollTimer = timers.setTimeout(poll, offlinePollFirstMs(random));
  }

  private clear(which: 'pollTimer' | 'resyncTimer'): void {
    const timer = this[which];
    if (timer !== null) this.options.timers.clearTimeout(timer);
    this[which] = null;
  }
}
