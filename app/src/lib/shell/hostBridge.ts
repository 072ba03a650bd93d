/**
 * The desktop host's command bridge.
 *
 * The host injects a frozen object under `HOST_BRIDGE_GLOBAL` before any page script runs; in an
 * ordinary browser the object is absent. This file is the only one that reads that global: every
 * other module asks `hostBridge()` or takes a bridge as a parameter, so tests hand in a fake one.
 */

export interface HostBridge {
  /** Runs a host command; rejects with the host's short error text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a host event; returns the function that unsubscribes. */
  listen(event: string, cb: (payload: unknown) => void): () => void;
}

export const HOST_BRIDGE_GLOBAL = '__NORVANTA_HOST__';

/** The bridge found in `scope`, or null when the scope has none (the browser shell). */
export function findHostBridge(scope: object | null | undefined): HostBridge | null {
  if (scope == null) return null;
  const candidate: unknown = (scope as Record<string, unknown>)[HOST_BRIDGE_GLOBAL];
  if (typeof candidate !== 'object' || candidate === null) return null;
  const { invoke, listen } = candidate as Record<string, unknown>;
  return typeof invoke === 'function' && typeof listen === 'function'
    ? (candidate as HostBridge)
    : null;
}

// Fixed at load: the host injects the bridge before this script runs and never removes it.
const PAGE_BRIDGE = findHostBridge(globalThis);

/** True when the page runs inside the desktop host. */
export const IS_HOST: boolean = PAGE_BRIDGE !== null;

/** The page's host bridge, or null in the browser. */
export function hostBridge(): HostBridge | null {
  return PAGE_BRIDGE;
}

/** A host command that failed; `reason` is the host's own error text. */
export class HostCommandError extends Error {
  readonly command: string;
  readonly reason: string;

  constructor(command: string, reason: string) {
    super(`${command}: ${reason}`);
    this.name = 'HostCommandError';
    this.command = command;
    this.reason = reason;
  }
}

function reasonText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/**
 * Runs a host command. Any failure — a rejection (the host rejects with a string) or a bridge
 * that throws — becomes a `HostCommandError` naming the command.
 */
export async function callHost(
  bridge: HostBridge,
  command: string,
  args?: Record<string, unknown>,
): Promise<unknown> {
  try {
    return await (args === undefined ? bridge.invoke(command) : bridge.invoke(command, args));
  } catch (err) {
    throw new HostCommandError(command, reasonText(err));
  }
}
