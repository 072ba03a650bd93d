/** A queue session or process id: a random UUID, or a time-and-random tag where UUIDs are missing. */
export function newSessionId(random: () => number = Math.random, now: () => number = Date.now): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const part = () => Math.floor(random() * 2 ** 32).toString(36);
  return `tab-${now().toString(36)}-${part()}-${part()}`;
}

/** This application process; with `sole`, only sessions of this process count as alive. */
export const PROCESS_ID: string = newSessionId();
