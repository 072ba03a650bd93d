import { fakeSockets } from '../../../lib/rt/testing/fakeSocket';
import { timerTicker } from '../../../lib/rt/ticker';
import { createRtChannel } from '../rtChannel';

/** A channel over fake sockets; time from the (faked) page timers, random values of 0.5. */
export function testChannel() {
  const sockets = fakeSockets();
  const channel = createRtChannel({
    url: 'wss://school.test/edu/ws',
    protocols: () => ['norvanta.rt.v1'],
    socket: sockets.factory,
    ticker: timerTicker(),
    random: () => 0.5,
    page: new EventTarget(),
  });
  return { channel, sockets };
}
