/**
 * One WebSocket kept up for as long as a client wants it: it dials (asking for the subprotocols
 * again every time), numbers each connection with an epoch so that late events of an abandoned
 * one are ignored, pings, watches for silence, and dials again after a loss with the back-off
 * the client gives as data. What travels over the socket, and what a close means, is the
 * client's business.
 */
import type { RandomUnit } from '../logic/random';
import type { Timers } from '../logic/timers';
import { backOffMs, type BackOff } from './backOff';
import { timerTicker, type Ticker } from './ticker';

/** What the core needs of a WebSocket (the browser's, or the `ws` package's in Node). */
export interface LinkSocket<Out = never> {
  binaryType?: string;
  send(data: Out): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => unknown) | null;
  onmessage: ((event: { readonly data: unknown }) => unknown) | null;
  onclose: ((event: { readonly code: number; readonly reason: string }) => unknown) | null;
  onerror: ((event: unknown) => unknown) | null;
}

export type LinkSocketFactory<S> = (url: string, protocols: string[]) => S;

/** A close this client makes: code and reason. */
export interface CloseBy {
  readonly code: number;
  readonly reason: string;
}

/** Silence watch of an open connection. */
export interface Watchdog {
  readonly everyMs: number;
  /** Quiet for longer than this: probe with a ping. */
  readonly probeMs: number;
  /** Quiet for longer than this: the connection is dead. */
  readonly deadMs: number;
  /** How a dead connection is closed. */
  readonly close: CloseBy;
}

export interface PersistentSocketOptions<S> {
  readonly url: string;
  /** Asked again before every attempt; a failure counts as a failed connect. */
  readonly protocols: () => readonly string[] | Promise<readonly string[]>;
  readonly socket: LinkSocketFactory<S>;
  readonly binaryType?: string;
  readonly backOff: BackOff;
  readonly watchdog?: Watchdog;
  /** How `stop` closes the socket. */
  readonly bye: CloseBy;
  readonly timers: Timers;
  readonly random: RandomUnit;
  /** Monotonic clock of the watchdog. */
  readonly now: () => number;
  /** Wall clock of the loss times handed to `lost`. */
  readonly wallNow: () => number;
}

/** Where a dial failed. */
export type DialStep = 'prepare' | 'protocols' | 'socket';

export interface DialFailure {
  readonly step: DialStep;
  readonly error: unknown;
}

export interface PersistentSocketEvents {
  /** Runs before each dial (e.g. loading what the first frame needs); a throw fails the dial. */
  prepare?(): Promise<void>;
  opened(): void;
  message(data: unknown): void;
  /** The other side or the network closed the connection; a client that stops here is not retried. */
  closed(code: number, reason: string): void;
  /** The connection is gone (not by `stop`) since `at` (wall clock); a retry follows. */
  lost(at: number, failure?: DialFailure): void;
  /** The current connection, if any, was forgotten: closed, abandoned or stopped. */
  detached?(): void;
  /** Sends one ping frame (keep-alive and the watchdog's probe). */
  ping(): void;
  /** A dead connection beyond silence (e.g. a frame that is never answered). */
  dead?(now: number): boolean;
}

export class PersistentSocket<S extends LinkSocket<never>> {
  private running = false;
  private socket: S | null = null;
  private open = false;
  private epochNo = 0;
  /** The epoch of the dial in progress, if any. */
  private dialingIn: number | null = null;
  private retries = 0;
  private lastReceived = 0;
  private retryTimer: unknown = null;
  private watchdogTimer: unknown = null;
  private stopPings: (() => void) | null = null;

  constructor(
    private readonly options: PersistentSocketOptions<S>,
    private readonly events: PersistentSocketEvents,
  ) {}

  /** Bumped whenever the current connection or a dial in progress is abandoned. */
  get epoch(): number {
    return this.epochNo;
  }

  /** The socket of the current connection, open or not. */
  get current(): S | null {
    return this.socket;
  }

  get isOpen(): boolean {
    return this.socket !== null && this.open;
  }

  /** Waiting for the next attempt. */
  get waiting(): boolean {
    return this.retryTimer !== null;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    void this.dial();
  }

  /** Closes the connection with the bye code and cancels every timer; no retry follows. */
  stop(): void {
    this.running = false;
    this.epochNo += 1;
    this.clearRetry();
    const socket = this.detach();
    try {
      socket?.close(this.options.bye.code, this.options.bye.reason);
    } catch {
      // already closed
    }
  }

  /** While waiting for the next attempt: dial now with the back-off reset. False otherwise. */
  retryNow(): boolean {
    if (this.retryTimer === null) return false;
    this.clearRetry();
    this.retries = 0;
    void this.dial();
    return true;
  }

  /** The connection is established (as the client's protocol sees it): back-off from the start. */
  resetBackOff(): void {
    this.retries = 0;
  }

  /** Sends on the open connection; false when there is none or the socket refuses. */
  send(data: Parameters<S['send']>[0]): boolean {
    const socket = this.socket;
    if (socket === null || !this.open) return false;
    try {
      (socket.send as (d: unknown) => void)(data);
      return true;
    } catch {
      return false;
    }
  }

  /** Pings every `everyMs` while open (from `ticker`, ordinary timers by default), optionally at once. */
  keepAlive(everyMs: number, ticker: Ticker = timerTicker(this.options.timers), now = false): void {
    this.stopKeepAlive();
    const ping = (): void => {
      if (this.isOpen) this.events.ping();
    };
    this.stopPings = ticker(everyMs, ping);
    if (now) ping();
  }

  stopKeepAlive(): void {
    this.stopPings?.();
    this.stopPings = null;
  }

  // ---- dialling ----

  private async dial(): Promise<void> {
    if (!this.running || this.socket !== null || this.dialingIn === this.epochNo) return;
    const epoch = this.epochNo;
    this.dialingIn = epoch;
    const current = () => epoch === this.epochNo && this.running;
    try {
      if (this.events.prepare) {
        try {
          await this.events.prepare();
        } catch (error) {
          if (current()) this.lose(this.options.wallNow(), { step: 'prepare', error });
          return;
        }
        if (!current()) return;
      }
      let protocols: string[];
      try {
        protocols = [...(await this.options.protocols())];
      } catch (error) {
        if (current()) this.lose(this.options.wallNow(), { step: 'protocols', error });
        return;
      }
      if (!current()) return;
      let socket: S;
      try {
        socket = this.options.socket(this.options.url, protocols);
        if (this.options.binaryType !== undefined) socket.binaryType = this.options.binaryType;
      } catch (error) {
        this.lose(this.options.wallNow(), { step: 'socket', error });
        return;
      }
      this.socket = socket;
      socket.onopen = () => {
        if (this.socket === socket) this.opened();
      };
      socket.onmessage = (event) => {
        if (this.socket !== socket) return;
        this.lastReceived = this.options.now();
        this.events.message(event.data);
      };
      socket.onclose = (event) => {
        if (this.socket === socket) this.closedBy(event.code, event.reason);
      };
      socket.onerror = () => {
        // The close event that follows does the work.
      };
    } finally {
      if (this.dialingIn === epoch) this.dialingIn = null;
    }
  }

  private opened(): void {
    this.open = true;
    this.lastReceived = this.options.now();
    this.armWatchdog();
    this.events.opened();
  }

  private closedBy(code: number, reason: string): void {
    this.detach();
    this.epochNo += 1;
    this.events.closed(code, reason);
    if (this.running) this.lose(this.options.wallNow());
  }

  /** The connection is gone (not fatally): tell the client, and try again later. */
  private lose(at: number, failure?: DialFailure): void {
    if (!this.running) return;
    this.events.lost(at, failure);
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (!this.running || this.retryTimer !== null) return;
    const delay = backOffMs(this.options.backOff, this.retries, this.options.random());
    this.retries += 1;
    this.retryTimer = this.options.timers.setTimeout(() => {
      this.retryTimer = null;
      void this.dial();
    }, delay);
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) this.options.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  /** Forgets the current socket: its later events are ignored. */
  private detach(): S | null {
    const socket = this.socket;
    this.socket = null;
    this.open = false;
    if (this.watchdogTimer !== null) this.options.timers.clearTimeout(this.watchdogTimer);
    this.watchdogTimer = null;
    this.stopKeepAlive();
    if (socket !== null) {
      socket.onopen = null;
      socket.onmessage = null;
      socket.onclose = null;
      // Some socket implementations (Node's `ws`) throw on an error event nobody listens to.
      socket.onerror = () => undefined;
    }
    this.events.detached?.();
    return socket;
  }

  // ---- watchdog ----

  private armWatchdog(): void {
    const watchdog = this.options.watchdog;
    if (watchdog === undefined) return;
    this.watchdogTimer = this.options.timers.setTimeout(() => {
      this.watchdogTimer = null;
      this.watch(watchdog);
    }, watchdog.everyMs);
  }

  private watch(watchdog: Watchdog): void {
    if (this.socket === null) return;
    const now = this.options.now();
    const quiet = now - this.lastReceived;
    if (quiet > watchdog.deadMs || this.events.dead?.(now) === true) {
      this.abandon(watchdog, quiet);
      return;
    }
    if (quiet > watchdog.probeMs && this.open) this.events.ping();
    this.armWatchdog();
  }

  /** Gives up a connection that went silent or lost a frame, and dials again. */
  private abandon(watchdog: Watchdog, quiet: number): void {
    const socket = this.detach();
    this.epochNo += 1;
    try {
      socket?.close(watchdog.close.code, watchdog.close.reason);
    } catch {
      // already closed
    }
    // The network was really lost around the time the probing began.
    this.lose(this.options.wallNow() - Math.max(0, quiet - watchdog.probeMs));
  }
}
