import { describe, expect, it } from 'vitest';
import { blockedStore, memoryStore } from '../../lib/shell/testing/fakeHostBridge';
import { TARGET, TEACHER_TOKEN } from '../../testing/joinFixtures';
import { createSessionLostHandler } from '../session';
import {
  JOIN_LINK_KEY,
  NO_JOIN_LINK,
  createJoinLinkStore,
  joinLinkSessionStateOf,
  parseJoinLinkState,
  type JoinLinkState,
} from './joinLinkStore';

// As stored: the wire's type name is not kept.
const { __typename, ...STORED_TARGET } = TARGET;
const ENTERED = { sessionId: TARGET.sessionId, subjectId: TARGET.subjectId, target: STORED_TARGET };

function storeWith(stored: JoinLinkState | string | null = null) {
  const storage = memoryStore(
    stored === null ? {} : { [JOIN_LINK_KEY]: typeof stored === 'string' ? stored : JSON.stringify(stored) },
  );
  const store = createJoinLinkStore(() => storage);
  let changes = 0;
  store.subscribe(() => changes++);
  return {
    store,
    stored: () => parseJoinLinkState(storage.getItem(JOIN_LINK_KEY)),
    raw: () => storage.getItem(JOIN_LINK_KEY),
    changes: () => changes,
  };
}

describe('the join link store', () => {
  it('opens a fresh link over whatever was there, in this tab’s storage', () => {
    const s = storeWith({ ...NO_JOIN_LINK, appTried: true, entered: ENTERED, ended: { reason: 'SESSION_ENDED', at: null, byMe: false } });
    s.store.open(TEACHER_TOKEN);
    expect(s.store.getSnapshot()).toEqual({ ...NO_JOIN_LINK, token: TEACHER_TOKEN });
    expect(s.stored()).toEqual(s.store.getSnapshot());
    expect(s.changes()).toBe(1);
  });

  it('entering writes only to storage: the page is about to be replaced', () => {
    const s = storeWith();
    s.store.open(TEACHER_TOKEN);
    s.store.enter(ENTERED);
    expect(s.store.getSnapshot().token).toBe(TEACHER_TOKEN);
    expect(s.changes()).toBe(1);
    expect(s.stored()).toEqual({ ...NO_JOIN_LINK, appTried: true, entered: ENTERED });
    // The next page reads it back.
    expect(createJoinLinkStore(() => memoryStore({ [JOIN_LINK_KEY]: s.raw()! })).getSnapshot().entered).toEqual(ENTERED);
  });

  it('ends a link session keeping the session, and says whether this tab ended it', () => {
    const s = storeWith({ ...NO_JOIN_LINK, appTried: true, entered: ENTERED });
    expect(s.store.isLinkSession('ses-1')).toBe(true);
    expect(s.store.isLinkSession('ses-2')).toBe(false);
    s.store.markEndingByMe(true);
    s.store.end('SESSION_ENDED', '2026-12-13T08:47:00.000Z');
    expect(s.store.getSnapshot()).toMatchObject({
      entered: ENTERED,
      ended: { reason: 'SESSION_ENDED', at: '2026-12-13T08:47:00.000Z', byMe: true },
    });
    expect(s.stored()).toEqual(s.store.getSnapshot());
  });

  it('marks the ending as this tab’s only inside an entered link session', () => {
    const s = storeWith();
    s.store.open(TEACHER_TOKEN);
    s.store.markEndingByMe(true);
    s.store.end('SESSION_CANCELLED', null);
    expect(s.store.getSnapshot().ended).toEqual({ reason: 'SESSION_CANCELLED', at: null, byMe: false });
  });

  it('forgets the stored link without redrawing, and clears everything', () => {
    const s = storeWith();
    s.store.open(TEACHER_TOKEN);
    s.store.forget();
    expect(s.raw()).toBeNull();
    expect(s.store.getSnapshot().token).toBe(TEACHER_TOKEN);
    s.store.patch({ appTried: true });
    s.store.clear();
    expect(s.store.getSnapshot()).toEqual(NO_JOIN_LINK);
    expect(s.raw()).toBeNull();
    expect(s.changes()).toBe(3);
  });

  it.each<[string, string]>([
    ['not JSON', '{token'],
    ['not an object', '"tok"'],
    ['a token of the wrong type', JSON.stringify({ ...NO_JOIN_LINK, token: 7 })],
    ['an ending with an unknown reason', JSON.stringify({ ...NO_JOIN_LINK, ended: { reason: 'LOGOUT', at: null, byMe: false } })],
    ['a session without its target', JSON.stringify({ ...NO_JOIN_LINK, entered: { sessionId: 's', subjectId: 'x' } })],
    ['a flag missing', JSON.stringify({ token: null, entered: null, ended: null })],
  ])('treats an unreadable stored link as none: %s', (_what, raw) => {
    expect(storeWith(raw).store.getSnapshot()).toEqual(NO_JOIN_LINK);
  });

  it('works without storage, in memory only', () => {
    const store = createJoinLinkStore(blockedStore);
    store.open(TEACHER_TOKEN);
    expect(store.getSnapshot().token).toBe(TEACHER_TOKEN);
  });
});

describe('the join link on the lost-session path', () => {
  const handler = (s: ReturnType<typeof storeWith>) => {
    const steps: string[] = [];
    const run = createSessionLostHandler(
      { clearStore: async () => steps.push('clearStore') },
      {
        signIn: { signedOut: () => null, reset: () => undefined, setSignedOut: (r) => void steps.push(`signedOut ${r}`) },
        joinLink: joinLinkSessionStateOf(s.store),
        toLogin: () => void steps.push('toLogin'),
        toEnded: () => void steps.push('toEnded'),
        setToken: async () => undefined,
        now: () => Date.parse('2026-12-13T08:47:00.000Z'),
      },
    );
    return { run, steps };
  };

  it('an entered link session that only sees "expired" has ended: the ended page, with the time', async () => {
    const s = storeWith({ ...NO_JOIN_LINK, appTried: true, entered: ENTERED });
    const h = handler(s);
    await h.run('EXPIRED');
    expect(s.store.getSnapshot().ended).toEqual({ reason: 'SESSION_ENDED', at: '2026-12-13T08:47:00.000Z', byMe: false });
    expect(h.steps).toEqual(['toEnded', 'clearStore']);
  });

  it('keeps an ending already recorded, and sends other tabs to sign-in', async () => {
    const ended = { reason: 'SESSION_CANCELLED', at: null, byMe: false } as const;
    const s = storeWith({ ...NO_JOIN_LINK, entered: ENTERED, ended });
    await handler(s).run('SESSION_ENDED');
    expect(s.store.getSnapshot().ended).toEqual(ended);

    const plain = storeWith();
    const h = handler(plain);
    await h.run('EXPIRED');
    expect(h.steps).toEqual(['signedOut EXPIRED', 'clearStore', 'toLogin']);
    expect(plain.store.getSnapshot()).toEqual(NO_JOIN_LINK);
  });
});
