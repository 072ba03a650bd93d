import { describe, expect, it } from 'vitest';
import { BoardSync } from './boardSync';
import { NO_PERM } from '../model/types';
import { connectionNotice, flushSentNotice, noticeTicks } from './notices';
import type { SyncState } from './types';

const base: SyncState = new BoardSync({
  boardId: 'b1',
  url: 'wss://x',
  protocols: () => [],
  fetchOps: () => Promise.reject(new Error('none')),
  fetchSnapshot: () => Promise.reject(new Error('none')),
  initial: { perm: NO_PERM, currentPageId: 'p1', closed: false, isTeacher: false, headSeq: 0 },
}).getState();

const NOW = 1_000_000;
const at = (patch: Partial<SyncState>): SyncState => ({ ...base, ...patch });

describe('connection notices', () => {
  it.each([
    ['nothing online', at({ status: 'online' }), null],
    ['full wins over everything', at({ status: 'offline', queueFull: true, offlineSince: NOW - 120_000, pending: 3 }), { key: 'bFull' }],
    ['a flush after a long outage', at({ status: 'online', flushing: 2, flushingInk: 2, flushAfterMs: 3000, flushFrom: NOW }), { key: 'bSending', count: 2 }],
    ['a restored queue flush without strokes', at({ status: 'online', flushing: 1, flushAfterMs: Infinity, flushFrom: NOW }), { key: 'bSendingAny' }],
    ['a quick flush after a blip is silent', at({ status: 'online', flushing: 2, flushingInk: 2, flushAfterMs: 2999, flushFrom: NOW - 999 }), null],
    ['a slow flush after a blip', at({ status: 'online', flushing: 2, flushingInk: 2, flushAfterMs: 500, flushFrom: NOW - 1000 }), { key: 'bSending', count: 2 }],
    ['offline for a minute', at({ status: 'offline', offlineSince: NOW - 60_000, pending: 2, pendingInk: 1 }), { key: 'bOffline' }],
    ['connecting again after a minute', at({ status: 'connecting', offlineSince: NOW - 60_000 }), { key: 'bOffline' }],
    ['strokes waiting after 3 s', at({ status: 'offline', offlineSince: NOW - 3000, pending: 2, pendingInk: 1 }), { key: 'bWaiting', count: 1 }],
    ['changes waiting after 3 s', at({ status: 'offline', offlineSince: NOW - 3000, pending: 2 }), { key: 'bWaitingAny' }],
    ['a short outage is silent', at({ status: 'offline', offlineSince: NOW - 2999, pending: 2, pendingInk: 2 }), null],
    ['an outage with nothing waiting is silent until a minute', at({ status: 'offline', offlineSince: NOW - 59_999 }), null],
    ['a first connect without outage is silent', at({ status: 'connecting', pending: 4 }), null],
  ])('%s', (_name, state, expected) => {
    const notice = connectionNotice(state, NOW);
    if (expected === null) expect(notice).toBeNull();
    else expect(notice).toMatchObject(expected);
  });

  it('ticks while not online or while flushing', () => {
    expect([at({ status: 'online' }), at({ status: 'online', flushing: 1 }), at({ status: 'offline' })].map(noticeTicks)).toEqual([false, true, true]);
  });

  it('announces the end of a flush once, only when strokes were accepted', () => {
    const flushing = at({ status: 'online', flushing: 1, flushedInk: 1 });
    expect(flushSentNotice(flushing, at({ status: 'online', flushing: 0, flushedInk: 2 }))).toBe(true);
    expect(flushSentNotice(flushing, at({ status: 'online', flushing: 0, flushedInk: 0 }))).toBe(false);
    expect(flushSentNotice(at({ status: 'online', flushedInk: 2 }), at({ status: 'online', flushedInk: 2 }))).toBe(false);
  });
});
