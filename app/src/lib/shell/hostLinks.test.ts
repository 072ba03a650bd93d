import { afterEach, describe, expect, it, vi } from 'vitest';
import { hostLinksOf, linkListOf } from './hostLinks';
import { fakeHostBridge } from './testing/fakeHostBridge';

afterEach(() => {
  vi.restoreAllMocks();
});

const LINK = 'norvanta-teacher://j/tAbCdEfGhIjKlMnOpQrStUv';

describe('linkListOf', () => {
  it.each([
    [[LINK], [LINK]],
    [[], []],
    [null, null],
    [LINK, null],
    [[LINK, 7], null],
  ])('%j → %j', (raw, links) => {
    expect(linkListOf(raw)).toEqual(links);
  });
});

describe('hostLinksOf', () => {
  it('reads the current link from the host', async () => {
    const bridge = fakeHostBridge({ current_link: () => [LINK] });
    expect(await hostLinksOf(bridge).currentLink()).toEqual([LINK]);
    expect(bridge.calls).toEqual([{ command: 'current_link', args: undefined }]);
  });

  it('reads a failed query as no link and logs it', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bridge = fakeHostBridge({
      current_link: () => {
        throw 'không được phép';
      },
    });
    expect(await hostLinksOf(bridge).currentLink()).toBeNull();
    expect(warn).toHaveBeenCalledOnce();
  });

  it('delivers new links until unsubscribed', () => {
    const bridge = fakeHostBridge();
    const seen: string[][] = [];
    const stop = hostLinksOf(bridge).onNewLink((links) => seen.push(links));
    bridge.emit('new_link', [LINK]);
    bridge.emit('new_link', 'not a list');
    stop();
    bridge.emit('new_link', ['norvanta-teacher://j/other']);
    expect(seen).toEqual([[LINK]]);
  });

  it('has no links in the browser', async () => {
    const links = hostLinksOf(null);
    expect(await links.currentLink()).toBeNull();
    expect(() => links.onNewLink(() => {})()).not.toThrow();
  });
});
