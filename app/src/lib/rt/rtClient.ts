/**
 * The realtime control channel: one WebSocket that tells the page what changed in the sessions
 * it watches. It reconnects with back-off, re-watches after every reconnect, pings (every 2 s
 * for the lead teacher), drops messages that are not newer than what was delivered, tracks the
 * health of the server's message bus, and ends for good when the login session is revoked.
 */
import {
  cryptoRandomUnit,
  realTimers,
  type RandomUnit,
  type Timers,
} from '@norvanta/classroom-kit';
import type { RtFrame } from './messages';
import {
  BYE_CLOSE_CODE,
  BYE_CLOSE_REASON,
  BYE_FRAME,
  HOST_PING_MS,
  PING_FRAME,
  PING_MS,
  REVOKED_CLOSE_CODE,
  parseMessage,
  revokedMessageReason,
  revokedReasonOf,
  unwatchFrame,
  watchFrame,
} from './protocol';
import { reconnectDelayMs } from './reconnectDelay';
import { createPingWorker, timerTicker, workerTicker, type Ticker } from './ticker';
import { VersionFilter } from './versionFilter';

/** What the client needs of a WebSocket. */
export interface RtSocket {
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => unknown) | null;
  onmessage: ((event: { readonly data: unknown }) => unknown) | null;
  onclose: ((event: { readonly code: number; readonly reason: string }) => unknown) | null;
  onerror: ((event: unknown) => unknown) | null;
}

export type RtSocketFactory = (url: string, protocols: string[]) => RtSocket;

/** Where the page's `online`, `pagehide` and `pageshow` events come from. */
export interface PageEvents {
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
}

export interface RtClientOptions {
  readonly url: string;
  /** Subprotocols, asked again before every attempt (the token may have changed). */
  readonly protocols: () => readonly string[] | Promise<readonly string[]>;
  readonly onMessage?: (message: RtFrame) => void;
  readonly onStatus?: (online: boolean) => void;
  /** The login session is gone; the channel has stopped and will not reconnect by itself. */
  readonly onRevoked?: (reason: string) => void;
  /** The server's message bus health: null when not known. Called on changes only. */
  readonly onBus?: (ok: boolean | null) => void;
  readonly socket?: RtSocketFactory;
  /** Clock of the 2-second pings. */
  readonly ticker?: Ticker;
  readonly timers?: Timers;
  readonly random?: RandomUnit;
  /** Defaults to the page's window. */
  readonly page?: PageEvents | null;
}

const browserSocket: RtSocketFactory = (url, protocols) =>
  new WebSocket(url, protocols) as unknown as RtSocket;

function nameOf(error: unknown): string {
  return error instanceof Error ? error.name : typeof error;
}

function pageEvents(): PageEvents | null {
  const target = globalThis as Partial<PageEvents>;
  return typeof target.addEventListener === 'function' ? (target as PageEvents) : null;
}

export class RtClient {
  private readonly timers: Timers;
  private readonly random: RandomUnit;
  private readonly ticker: Ticker;
  private readonly createSocket: RtSocketFactory;
  private readonly page: PageEvents | null;

  /** `start()` was called and neither `stop()` nor a revocation came since. */
  private running = false;
  /** The page went into the back-forward cache; it may come back. */
  private hidden = false;
  private dialing = false;
  /** Bumped whenever a pending dial must be abandoned. */
  private dialId = 0;
  private socket: RtSocket | null = null;
  private open = false;
  private attempt = 0;
  private retryTimer: unknown = null;
  private stopPings: (() => void) | null = null;
  private pingMs = PING_MS;
  private online = false;
  private bus: boolean | null = null;
  private readonly watched = new Set<string>();
  private readonly versions = new VersionFilter();

  constructor(private readonly options: RtClientOptions) {
    this.timers = options.timers ?? realTimers;
    this.random = options.random ?? cryptoRandomUnit;
    this.ticker = options.ticker ?? workerTicker(createPingWorker, timerTicker(this.timers));
    this.createSocket = options.socket ?? browserSocket;
    this.page = options.page === undefined ? pageEvents() : options.page;
  }

  get isOnline(): boolean {
    return this.online;
  }

  get busOk(): boolean | null {
    return this.bus;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.hidden = false;
    this.attempt = 0;
    this.page?.addEventListener('online', this.onBrowserOnline);
    this.page?.addEventListener('pagehide', this.onPageHide);
    this.page?.addEventListener('pageshow', this.onPageShow);
    void this.connect();
  }

  /** Closes the channel and releases every timer and listener. Watched sessions are kept. */
  stop(): void {
    this.running = false;
    this.hidden = false;
    this.page?.removeEventListener('online', this.onBrowserOnline);
    this.page?.removeEventListener('pagehide', this.onPageHide);
    this.page?.removeEventListener('pageshow', this.onPageShow);
    this.halt();
  }

  watch(sessionId: string): void {
    this.watched.add(sessionId);
    if (!this.open) return;
    this.send(watchFrame(sessionId));
    // Two frames close together right after `watch` tell the server this is the host.
    if (this.fastPings()) this.send(PING_FRAME);
  }

  unwatch(sessionId: string): void {
    const had = this.watched.delete(sessionId);
    this.versions.forget(sessionId);
    if (had && this.open) this.send(unwatchFrame(sessionId));
  }

  setPingMs(ms: number): void {
    if (!(ms > 0) || ms === this.pingMs) return;
    this.pingMs = ms;
    if (this.open) {
      this.endPings();
      this.beginPings();
    }
  }

  // ---- connecting ------------------------------------------------------------------------------

  private async connect(): Promise<void> {
    if (!this.running || this.hidden || this.socket !== null || this.dialing) return;
    this.dialing = true;
    const dial = ++this.dialId;
    let protocols: string[];
    try {
      protocols = [...(await this.options.protocols())];
    } catch (error) {
      if (dial !== this.dialId) return;
      this.dialing = false;
      console.warn('[rt] không đọc được thông tin kết nối', nameOf(error));
      this.scheduleRetry();
      return;
    }
    if (dial !== this.dialId) return;
    this.dialing = false;
    let socket: RtSocket;
    try {
      socket = this.createSocket(this.options.url, protocols);
    } catch (error) {
      // Only the error's name: the browser's message may quote the subprotocols, token included.
      console.warn('[rt] không mở được kết nối', nameOf(error));
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (this.socket === socket) this.opened();
    };
    socket.onmessage = (event) => {
      if (this.socket === socket) this.deliver(parseMessage(event.data));
    };
    socket.onclose = (event) => {
      if (this.socket === socket) this.closed(event.code, event.reason);
    };
    socket.onerror = () => {
      // A close event follows; it decides.
    };
  }

  private opened(): void {
    this.open = true;
    this.attempt = 0;
    for (const sessionId of this.watched) this.send(watchFrame(sessionId));
    this.beginPings();
    this.setOnline(true);
  }

  private closed(code: number, reason: string): void {
    this.socket = null;
    this.open = false;
    this.endPings();
    this.setBus(null);
    this.setOnline(false);
    if (code === REVOKED_CLOSE_CODE) {
      this.revoked(revokedReasonOf(reason));
      return;
    }
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (!this.running || this.hidden) return;
    this.attempt += 1;
    const wait = reconnectDelayMs(this.attempt, this.random());
    this.clearRetry();
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      void this.connect();
    }, wait);
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  /** Closes the socket and drops every timer; listeners and the running flag stay as they are. */
  private halt(): void {
    this.dialId += 1;
    this.dialing = false;
    this.clearRetry();
    this.endPings();
    const socket = this.socket;
    this.socket = null;
    this.open = false;
    if (socket !== null) {
      // Detached first: its own close event must not schedule a reconnect.
      socket.onopen = null;
      socket.onmessage = null;
      socket.onclose = null;
      socket.onerror = null;
      try {
        socket.close(BYE_CLOSE_CODE, BYE_CLOSE_REASON);
      } catch {
        // Already closed.
      }
    }
    this.setBus(null);
    this.setOnline(false);
  }

  private revoked(reason: string): void {
    this.stop();
    this.options.onRevoked?.(reason);
  }

  // ---- page events ------------------------------------------------------------------------------

  /** The browser says the network is back: a pending wait is cut short. */
  private readonly onBrowserOnline = (): void => {
    if (!this.running || this.hidden || this.socket !== null || this.dialing) return;
    if (this.retryTimer === null) return;
    this.clearRetry();
    this.attempt = 0;
    void this.connect();
  };

  /** Leaving the page: say good-bye so the server need not wait for a time-out. */
  private readonly onPageHide = (): void => {
    if (!this.running || this.hidden) return;
    if (this.open) this.send(BYE_FRAME);
    this.hidden = true;
    this.halt();
  };

  /** Back from the back-forward cache: connect again (the sessions are re-watched on open). */
  private readonly onPageShow = (event: Event): void => {
    if (!(event as PageTransitionEvent).persisted || !this.running || !this.hidden) return;
    this.hidden = false;
    this.attempt = 0;
    void this.connect();
  };

  // ---- pinging ---------------------------------------------------------------------------------

  private fastPings(): boolean {
    return this.pingMs <= HOST_PING_MS;
  }

  private beginPings(): void {
    this.endPings();
    const ping = (): void => {
      if (this.open) this.send(PING_FRAME);
    };
    if (this.fastPings()) {
      this.stopPings = this.ticker(this.pingMs, ping);
      ping();
      return;
    }
    this.stopPings = timerTicker(this.timers)(this.pingMs, ping);
  }

  private endPings(): void {
    this.stopPings?.();
    this.stopPings = null;
  }

  // ---- delivering ------------------------------------------------------------------------------

  private deliver(message: RtFrame | null): void {
    if (message === null) return;
    switch (message.type) {
      case 'bus.status':
        if (typeof message.ok === 'boolean') this.setBus(message.ok);
        return;
      case 'pong':
        if (typeof message.bus_ok === 'boolean') this.setBus(message.bus_ok);
        break;
      case 'session.revoked':
        this.revoked(revokedMessageReason(message.reason));
        return;
    }
    if (!this.versions.admit(message)) return;
    this.options.onMessage?.(message);
  }

  private send(frame: string): void {
    try {
      this.socket?.send(frame);
    } catch (error) {
      console.warn('[rt] gửi khung thất bại', error);
    }
  }

  private setOnline(online: boolean): void {
    if (this.online === online) return;
    this.online = online;
    this.options.onStatus?.(online);
  }

  private setBus(ok: boolean | null): void {
    if (this.bus === ok) return;
    this.bus = ok;
    this.options.onBus?.(ok);
  }
}
