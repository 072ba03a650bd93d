import type { LinkSocket } from '../persistentSocket';

/**
 * A socket the test plays the server for: it keeps what the client sent and lets the test open,
 * answer and drop the connection. Closing it reports the close at once.
 */
export class FakeSocket<Out = unknown, Sent = Out> implements LinkSocket<Out> {
  binaryType?: string;
  readonly sent: Sent[] = [];
  closedWith: { code?: number; reason?: string } | null = null;
  onopen: LinkSocket['onopen'] = null;
  onmessage: LinkSocket['onmessage'] = null;
  onclose: LinkSocket['onclose'] = null;
  onerror: LinkSocket['onerror'] = null;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  send(data: Out): void {
    this.sent.push(this.read(data));
  }

  /** What the test keeps of a sent message: the message itself, unless a protocol reads it. */
  protected read(data: Out): Sent {
    return data as unknown as Sent;
  }

  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.onclose?.({ code: code ?? 1005, reason: reason ?? '' });
  }

  // ---- the server's side ----

  accept(): void {
    this.onopen?.({});
  }

  /** One message from the server, as the socket hands it over. */
  deliver(data: unknown): void {
    this.onmessage?.({ data });
  }

  drop(code = 1006, reason = ''): void {
    this.onclose?.({ code, reason });
  }
}

/** A socket factory that keeps every socket it made. */
export function fakeSockets<S extends FakeSocket<never, unknown>>(make: (url: string, protocols: string[]) => S) {
  const made: S[] = [];
  return {
    made,
    factory: (url: string, protocols: string[]): S => {
      const socket = make(url, protocols);
      made.push(socket);
      return socket;
    },
    last: (): S => {
      const socket = made.at(-1);
      if (socket === undefined) throw new Error('no socket was made');
      return socket;
    },
  };
}
