/**
 * Drops messages that are not newer than what was already delivered for their session. A
 * message is newer when its `version` (the session's message sequence) is greater than the last
 * one delivered; the board interface level has a counter of its own and is never compared.
 */
import type { RtFrame } from './messages';

/** Published by another part of the back end with its own counter. */
const OWN_COUNTER_TYPES: ReadonlySet<string> = new Set(['class.board_ui.changed']);

export class VersionFilter {
  private readonly last = new Map<string, number>();

  /** True when the message may be delivered; remembers its version when it carries one. */
  admit(message: RtFrame): boolean {
    const { session_id: sessionId, version } = message;
    if (OWN_COUNTER_TYPES.has(message.type)) return true;
    if (typeof sessionId !== 'string' || typeof version !== 'number' || Number.isNaN(version)) {
      return true;
    }
    const last = this.last.get(sessionId);
    if (last !== undefined && version <= last) return false;
    this.last.set(sessionId, version);
    return true;
  }

  forget(sessionId: string): void {
    this.last.delete(sessionId);
  }
}
