/** The page's realtime channel, made on first use. */
import { RT_URL, rtProtocols } from '../../lib/shell';
import { reportSessionLost, signedOutOf } from '../session';
import { createRtChannel, type RtChannel } from './rtChannel';

let channel: RtChannel | null = null;

/** A revoked login session takes the single session-lost path, with the reason the server gave. */
export function sessionLostOnRevoke(reason: string): Promise<void> {
  return reportSessionLost(signedOutOf(reason) ?? 'EXPIRED');
}

export function pageRtChannel(): RtChannel {
  channel ??= createRtChannel({
    url: RT_URL,
    protocols: rtProtocols,
    onRevoked: (reason) => {
      void sessionLostOnRevoke(reason);
    },
  });
  return channel;
}
