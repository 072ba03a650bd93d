import { describe, expect, it, vi } from 'vitest';
import { OTHER_TAB_RECENT_MS, OTHER_TAB_WAIT_MS, createTabClaims, isNewerClaim, judgeOtherTab, type ClaimChannel } from './tabClaims';

/** Channels of one browser: a post reaches every other channel, never the sender. */
function browser() {
  const channels: { listeners: ((event: { data: unknown }) => void)[]; closed: boolean }[] = [];
  return (): ClaimChannel => {
    const me = { listeners: [] as ((event: { data: unknown }) => void)[], closed: false };
    channels.push(me);
    return {
      postMessage: (data) => channels.filter((c) => c !== me && !c.closed).forEach((c) => c.listeners.forEach((l) => l({ data }))),
      addEventListener: (_, listener) => me.listeners.push(listener),
      close: () => (me.closed = true),
    };
  };
}

describe('tabs of one browser', () => {
  it.each([
    ['later', { key: 's', tab: 'a', at: 2 }, { key: 's', tab: 'b', at: 1 }, true],
    ['earlier', { key: 's', tab: 'z', at: 1 }, { key: 's', tab: 'b', at: 2 }, false],
    ['as late, greater tab id', { key: 's', tab: 'b', at: 1 }, { key: 's', tab: 'a', at: 1 }, true],
    ['as late, smaller tab id', { key: 's', tab: 'a', at: 1 }, { key: 's', tab: 'b', at: 1 }, false],
  ])('a claim is newer when %s', (_, a, b, newer) => {
    expect(isNewerClaim(a, b)).toBe(newer);
  });

  it('the older of two tabs claiming one subject yields, the newer does not; other subjects are apart', () => {
    let now = 1000;
    const channel = browser();
    const a = createTabClaims({ tab: 'a', channel: channel(), now: () => now });
    const b = createTabClaims({ tab: 'b', channel: channel(), now: () => now });
    a.announce('toan');
    now += 400;
    b.announce('toan');
    a.announce('van');
    expect([a.yieldsTo('toan'), b.yieldsTo('toan')]).toEqual([true, false]);
    expect(b.yieldsTo('van')).toBe(true);
    expect(a.yieldsTo('van')).toBe(false);
    // Junk on the channel is ignored.
    channel().postMessage({ key: 'toan', tab: 'c', at: 'soon' });
    expect(a.latestOther('toan')).toEqual({ key: 'toan', tab: 'b', at: 1400 });
  });

  it('names another tab for a push only when its announcement is recent, judged after the wait', () => {
    vi.useFakeTimers();
    try {
      let now = 0;
      const channel = browser();
      const a = createTabClaims({ tab: 'a', channel: channel(), now: () => now });
      const b = createTabClaims({ tab: 'b', channel: channel(), now: () => now });
      const decide = vi.fn();
      // The server's push reaches tab a before tab b's announcement does.
      judgeOtherTab(a, 'toan', decide, { setTimeout: (run, ms) => setTimeout(run, ms) });
      vi.advanceTimersByTime(OTHER_TAB_WAIT_MS - 50);
      b.announce('toan');
      vi.advanceTimersByTime(50);
      expect(decide).toHaveBeenCalledWith(true);
      now += OTHER_TAB_RECENT_MS + 1;
      expect(a.otherTabRecently('toan')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
