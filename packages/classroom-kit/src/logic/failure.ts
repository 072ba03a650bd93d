/**
 * Which message a failed command or read shows. The application marks failures that the server
 * answered with `server: true` before they reach the kit; anything else did not reach the server.
 * A server failure never asks the user to check the network.
 */
export type FailureKind = 'network' | 'server';

export function failureKindOf(error: unknown): FailureKind {
  return typeof error === 'object' && error !== null && (error as { server?: unknown }).server === true
    ? 'server'
    : 'network';
}

/** `<key>Server` for a server failure, `<key>` otherwise. */
export function failureKeyOf(key: string, error: unknown): string {
  return failureKindOf(error) === 'server' ? `${key}Server` : key;
}

/** The same choice for a read whose failure is already known: true and "network" give `<key>`. */
export function loadFailKeyOf(key: string, failed: boolean | FailureKind): string {
  return failed === 'server' ? `${key}Server` : key;
}
