import type { RtSocket } from '../rtClient';

/** A socket the test plays the server for. Closing it reports the close at once. */
export class FakeSocket implements RtSocket {
  readonly sent: string[] = [];
  closedWith: { code?: number; reason?: string } | null = null;
  onopen: RtSocket['onopen'] = null;
  onmessage: RtSocket['onmessage'] = null;
  onclose: RtSocket['onclose'] = null;
  onerror: RtSocket['onerror'] = null;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  send(data: string): void {
    this.sent.push(data);
  }

  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.onclose?.({ code: code ?? 1005, reason: reason ?? '' });
  }

  // ---- the server's side ----

  accept(): void {
    this.onopen?.({});
  }

  receive(message: object | string): void {
    this.onmessage?.({ data: typeof message === 'string' ? message : JSON.stringify(message) });
  }

  drop(code = 1006, reason = ''): void {
    this.onclose?.({ code, reason });
  }

  /** Types of the frames the client sent, in order. */
  types(): string[] {
    return this.sent.map((frame) => (JSON.parse(frame) as { type: string }).type);
  }

  takeTypes(): string[] {
    const types = this.types();
    this.sent.length = 0;
    return types;
  }
}

/** A socket factory that keeps every socket it made. */
export function fakeSockets() {
  const made: FakeSocket[] = [];
  return {
    made,
    factory: (url: string, protocols: string[]) => {
      const socket = new FakeSocket(url, protocols);
      made.push(socket);
      return socket;
    },
    last: (): FakeSocket => {
      const socket = made.at(-1);
      if (socket === undefined) throw new Error('no socket was made');
      return socket;
    },
  };
}
