import { describe, expect, it } from 'vitest';
import { hostLinksOf } from '../../lib/shell/hostLinks';
import { fakeHostBridge, memoryStore } from '../../lib/shell/testing/fakeHostBridge';
import { TEACHER_TOKEN } from '../../testing/joinFixtures';
import { DEEP_LINK_CURRENT_KEY, listenJoinLinks } from './listenJoinLinks';

const LINK = `norvanta-teacher://j/${TEACHER_TOKEN}`;
const OTHER_TOKEN = `t${'Z'.repeat(43)}`;
const OTHER = `norvanta-teacher://j/${OTHER_TOKEN}`;

/** A desktop host page: the host's links, this tab's storage, the join store, the address. */
function hostPage(startLinks: string[] | null, session = memoryStore()) {
  const bridge = fakeHostBridge({ current_link: () => startLinks });
  const opened: string[] = [];
  const shown: string[] = [];
  let path = '/';
  const stop = listenJoinLinks(() => shown.push(path), {
    links: hostLinksOf(bridge),
    joinLink: { open: (token) => void opened.push(token) },
    session: () => session,
    currentPath: () => path,
  });
  return {
    bridge,
    session,
    opened,
    shown,
    stop,
    at: (next: string) => {
      path = next;
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('join links in the desktop host', () => {
  it('opens the link the host started with, once per tab: a reload gets the same list again', async () => {
    const first = hostPage(['--minimized', LINK]);
    await settle();
    expect(first.opened).toEqual([TEACHER_TOKEN]);
    expect(first.shown).toEqual(['/']);
    expect(first.session.getItem(DEEP_LINK_CURRENT_KEY)).toBe(JSON.stringify(['--minimized', LINK]));

    const reloaded = hostPage(['--minimized', LINK], first.session);
    await settle();
    expect(reloaded.opened).toEqual([]);

    const restarted = hostPage([OTHER], first.session);
    await settle();
    expect(restarted.opened).toEqual([OTHER_TOKEN]);
  });

  it.each<[string | null, string[] | null]>([
    [null, null],
    [null, []],
    [null, ['https://example.test/not-a-join-link']],
  ])('ignores a start without a join link (%s)', async (_, links) => {
    const page = hostPage(links);
    await settle();
    expect(page.opened).toEqual([]);
  });

  it.each<[string, boolean]>([
    ['/', true],
    ['/dang-nhap', true],
    ['/lop/abc', false],
    ['/lop/abc/', false],
    ['/lop/abc/kiem-tra', true],
    ['/lop/abc/bang/b-1', true],
    ['/j', true],
  ])('a link that arrives on %s is taken: %s', async (path, taken) => {
    const page = hostPage(null);
    await settle();
    page.at(path);
    page.bridge.emit('new_link', ['norvanta-teacher://j/bad', LINK]);
    expect(page.opened).toEqual(taken ? [TEACHER_TOKEN] : []);
    expect(page.shown).toEqual(taken ? [path] : []);
  });

  it('also ignores the start link during a class, and stops listening when stopped', async () => {
    const page = hostPage([LINK]);
    page.at('/lop/abc');
    await settle();
    expect(page.opened).toEqual([]);
    page.stop();
    page.at('/');
    page.bridge.emit('new_link', [OTHER]);
    expect(page.opened).toEqual([]);
    expect(page.bridge.listenerCount('new_link')).toBe(0);
  });

  it('drops a start link that arrives after it stopped', async () => {
    const page = hostPage([LINK]);
    page.stop();
    await settle();
    expect(page.opened).toEqual([]);
  });
});
