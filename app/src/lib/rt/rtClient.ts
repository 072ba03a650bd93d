/**
 * The realtime control channel: one WebSocket that tells the page what changed in the sessions
 * it watches. It reconnects with back-off, re-watches after every reconnect, pings (every 2 s
 * for the lead teacher), drops messages that are not newer than what was delivered, tracks the
 * health of the server's message bus, and ends for good when the login session is revoked.
 * The socket's life (dialling, back-off, pings) is the kit's persistent socket; this class
 * speaks the channel's protocol.
 */
import {
  PersistentSocket,
  cryptoRandomUnit,
  realTimers,
  timerTicker,
  type DialFailure,
  type LinkSocket,
  type RandomUnit,
  type Ticker,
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
import { RT_BACK_OFF } from './reconnectDelay';
import { createPingWorker, workerTicker } from './ticker';
import { VersionFilter } from './versionFilter';

/** What the client needs of a WebSocket. */
export type RtSocket = LinkSocket<string>;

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
  private readonly ticker: Ticker;
  private readonly page: PageEvents | null;
  private readonly link: PersistentSocket<RtSocket>;

  /** `start()` was called and neither `stop()` nor a revocation came since. */
  private running = false;
  /** The page went into the back-forward cache; it may come back. */
  private hidden = false;
  private pingMs = PING_MS;
  private online = false;
  private bus: boolean | null = null;
  private readonly watched = new Set<string>();
  private readonly versions = new VersionFilter();

  constructor(private readonly options: RtClientOptions) {
    this.timers = options.timers ?? realTimers;
    this.ticker = options.ticker ?? workerTicker(createPingWorker, timerTicker(this.timers));
    this.page = options.page === undefined ? pageEvents() : options.page;
    this.link = new PersistentSocket(
      {
        url: options.url,
        protocols: options.protocols,
        socket: options.socket ?? browserSocket,
        backOff: RT_BACK_OFF,
        bye: { code: BYE_CLOSE_CODE, reason: BYE_CLOSE_REASON },
        timers: this.timers,
        random: options.random ?? cryptoRandomUnit,
        now: () => this.timers.now(),
        wallNow: () => this.timers.now(),
      },
      {
        opened: () => this.opened(),
        message: (data) => this.deliver(parseMessage(data)),
        closed: (code, reason) => this.closed(code, reason),
        lost: (_at, failure) => this.failed(failure),
        ping: () => this.send(PING_FRAME),
      },
    );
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
    this.link.resetBackOff();
    this.page?.addEventListener('online', this.onBrowserOnline);
    this.page?.addEventListener('pagehide', this.onPageHide);
    this.page?.addEventListener('pageshow', this.onPageShow);
    this.link.start();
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
    if (!this.link.isOpen) return;
    this.send(watchFrame(sessionId));
    // Two frames close together right after `watch` tell the server this is the host.
    if (this.fastPings()) this.send(PING_FRAME);
  }

  unwatch(sessionId: string): void {
    const had = this.watched.delete(sessionId);
    this.versions.forget(sessionId);
    if (had && this.link.isOpen) this.send(unwatchFrame(sessionId));
  }

  setPingMs(ms: number): void {
    if (!(ms > 0) || ms === this.pingMs) return;
    this.pingMs = ms;
    if (this.link.isOpen) this.beginPings();
  }

  // ---- connection ------------------------------------------------------------------------------

  private opened(): void {
    this.link.resetBackOff();
    for (const sessionId of this.watched) this.send(watchFrame(sessionId));
    this.beginPings();
    this.setOnline(true);
  }

  private closed(code: number, reason: string): void {
    this.setBus(null);
    this.setOnline(false);
    if (code === REVOKED_CLOSE_CODE) this.revoked(revokedReasonOf(reason));
  }

  /** A dial that failed before a socket existed; the retry follows by itself. */
  private failed(failure: DialFailure | undefined): void {
    if (failure === undefined) return;
    // Only the error's name: the browser's message may quote the subprotocols, token included.
    if (failure.step === 'protocols') console.warn('[rt] không đọc được thông tin kết nối', nameOf(failure.error));
    else console.warn('[rt] không mở được kết nối', nameOf(failure.error));
  }

  /** Closes the socket and drops every timer; listeners and the running flag stay as they are. */
  private halt(): void {
    this.link.stop();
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
    if (!this.running || this.hidden) return;
    this.link.retryNow();
  };

  /** Leaving the page: say good-bye so the server need not wait for a time-out. */
  private readonly onPageHide = (): void => {
    if (!this.running || this.hidden) return;
    if (this.link.isOpen) this.send(BYE_FRAME);
    this.hidden = true;
    this.halt();
  };

  /** Back from the back-forward cache: connect again (the sessions are re-watched on open). */
  private readonly onPageShow = (event: Event): void => {
    if (!(event as PageTransitionEvent).persisted || !this.running || !this.hidden) return;
    this.hidden = false;
    this.link.resetBackOff();
    this.link.start();
  };

  // ---- pinging ---------------------------------------------------------------------------------

  private fastPings(): boolean {
    return this.pingMs <= HOST_PING_MS;
  }

  /** The lead teacher's fast pings come from the page's ticker and start at once. */
  private beginPings(): void {
    if (this.fastPings()) this.link.keepAlive(this.pingMs, this.ticker, true);
    else this.link.keepAlive(this.pingMs);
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
    if (!this.link.send(frame) && this.link.isOpen) console.warn('[rt] gửi khung thất bại');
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
