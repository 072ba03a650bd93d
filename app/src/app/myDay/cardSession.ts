/**
 * The class session a card (or a join link) chose for its subject, kept in this tab's session
 * storage: the room check and the room send it with their entry requests, so that a subject
 * with several sessions in one day opens the chosen one. The last card picked wins.
 */
import { createStore, type Store } from '@norvanta/classroom-kit';
import { readItem, writeItem, type StoreSource } from '../../lib/shell/storage';

export const CARD_SESSION_KEY = 'norvanta.edu.cardSession';

export interface CardSession {
  readonly subjectId: string;
  readonly sessionId: string;
}

/** Stores the choice; an empty session id (a weekly-slot session) clears it. */
export function pickCardSession(storage: StoreSource, subjectId: string, sessionId: string): void {
  writeItem(storage, CARD_SESSION_KEY, sessionId === '' ? null : JSON.stringify({ subjectId, sessionId }));
}

function parseCardSession(raw: string | null): CardSession | null {
  if (raw === null) return null;
  try {
    const value: unknown = JSON.parse(raw);
    if (typeof value !== 'object' || value === null) return null;
    const { subjectId, sessionId } = value as Record<string, unknown>;
    return typeof subjectId === 'string' && typeof sessionId === 'string' && sessionId !== ''
      ? { subjectId, sessionId }
      : null;
  } catch {
    return null;
  }
}

/** The stored choice, or null when there is none or it cannot be read. */
export function cardSessionIn(storage: StoreSource): CardSession | null {
  return parseCardSession(readItem(storage, CARD_SESSION_KEY));
}

/** What entry and join requests for `subjectId` add: the chosen session, when it is this subject's. */
export interface EntryVars {
  readonly sessionId?: string;
}

export function entryVarsOf(card: CardSession | null, subjectId: string): EntryVars {
  return card !== null && card.subjectId === subjectId ? { sessionId: card.sessionId } : {};
}

/** Its snapshot follows the storage, also when something else wrote it. */
export interface CardSessionStore extends Store<CardSession | null> {
  /** `sessionId` null or empty: a weekly-slot session, which clears the choice. */
  pick(subjectId: string, sessionId: string | null | undefined): void;
}

export function createCardSessionStore(storage: StoreSource): CardSessionStore {
  // The value is read from the storage on each read; the store only tells of writes made here.
  const changes = createStore(null);
  let raw: string | null = null;
  let value: CardSession | null = null;
  let read = false;

  const getSnapshot = (): CardSession | null => {
    const now = readItem(storage, CARD_SESSION_KEY);
    if (!read || now !== raw) {
      read = true;
      raw = now;
      value = parseCardSession(now);
    }
    return value;
  };

  return {
    subscribe: changes.subscribe,
    getSnapshot,
    pick(subjectId, sessionId) {
      pickCardSession(storage, subjectId, sessionId ?? '');
      changes.notify();
    },
  };
}
