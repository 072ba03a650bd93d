import { describe, expect, it, vi } from 'vitest';
import type { KeyValueStore } from '../../lib/shell/storage';
import { CARD_SESSION_KEY, createCardSessionStore, entryVarsOf, pickCardSession } from './cardSession';

function memory(): KeyValueStore & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

describe('the card session store', () => {
  it('keeps a channel session, clears for a weekly slot, and the last pick wins', () => {
    const storage = memory();
    const store = createCardSessionStore(() => storage);
    const listener = vi.fn();
    store.subscribe(listener);

    store.pick('anh-3a', 'ch-1');
    store.pick('anh-3a', 'ch-2');
    expect(JSON.parse(storage.items.get(CARD_SESSION_KEY)!)).toEqual({ subjectId: 'anh-3a', sessionId: 'ch-2' });
    expect(store.getSnapshot()).toEqual({ subjectId: 'anh-3a', sessionId: 'ch-2' });

    store.pick('toan-3a', null);
    expect(storage.items.has(CARD_SESSION_KEY)).toBe(false);
    expect(store.getSnapshot()).toBeNull();
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it('gives the entry variables only to the subject the choice was made for', () => {
    const card = { subjectId: 'anh-3a', sessionId: 'ch-2' };
    expect(entryVarsOf(card, 'anh-3a')).toEqual({ sessionId: 'ch-2' });
    expect(entryVarsOf(card, 'toan-3a')).toEqual({});
    expect(entryVarsOf(null, 'anh-3a')).toEqual({});
  });

  it('follows what a join link wrote, gives a stable snapshot, and reads junk as nothing', () => {
    const storage = memory();
    const store = createCardSessionStore(() => storage);
    pickCardSession(() => storage, 'van-4b', 'ch-7');
    const first = store.getSnapshot();
    expect(first).toEqual({ subjectId: 'van-4b', sessionId: 'ch-7' });
    expect(store.getSnapshot()).toBe(first);

    for (const junk of ['{', '"x"', '{"subjectId":"a","sessionId":""}', '{"subjectId":1,"sessionId":"b"}']) {
      storage.items.set(CARD_SESSION_KEY, junk);
      expect(store.getSnapshot()).toBeNull();
    }
  });

  it('lives without storage', () => {
    const store = createCardSessionStore(() => {
      throw new Error('blocked');
    });
    store.pick('anh-3a', 'ch-1');
    expect(store.getSnapshot()).toBeNull();
  });
});
