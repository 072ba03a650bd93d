/**
 * Request ids: one per operation, echoed by the back end and passed to its internal services so
 * that one id traces a request end to end. Never sent to pre-signed storage URLs (a foreign
 * header breaks their signature).
 */
import { cryptoRandomBytes, type RandomBytes } from '../../lib/shell/secrets';

export const REQUEST_ID_HEADER = 'X-Request-ID';

const REQUEST_ID_BYTES = 16;

/** "w-" and 32 lower-case hexadecimal digits from the cryptographic generator. */
export function newRequestId(random: RandomBytes = cryptoRandomBytes): string {
  let hex = '';
  for (const byte of random(REQUEST_ID_BYTES)) hex += byte.toString(16).padStart(2, '0');
  return `w-${hex}`;
}

/** The headers with a new request id added. */
export function withRequestId(
  headers: Readonly<Record<string, string>> = {},
  random?: RandomBytes,
): Record<string, string> {
  return { ...headers, [REQUEST_ID_HEADER]: newRequestId(random) };
}
