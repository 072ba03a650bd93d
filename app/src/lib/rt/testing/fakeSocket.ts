import { FakeSocket as FakeLinkSocket, fakeSockets as fakeLinkSockets } from '@norvanta/classroom-kit/net/testing/fakeSocket';

/** A realtime socket the test plays the server for: JSON text frames both ways. */
export class FakeSocket extends FakeLinkSocket<string> {
  receive(message: object | string): void {
    this.deliver(typeof message === 'string' ? message : JSON.stringify(message));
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
  return fakeLinkSockets((url, protocols) => new FakeSocket(url, protocols));
}
