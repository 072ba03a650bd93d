import { afterEach, describe, expect, it, vi } from 'vitest';
import indexHtml from '../../../index.html?raw';
import { appT } from '../../i18n';
import { manualTimers } from '../../testing/manualTimers';
import { installAnalytics, measurementIdOf } from './analytics';
import { createDocumentTitle, documentTitleOf } from './documentTitle';
import { legacyAddressOf, legacyPathOf } from './legacyAddress';
import { applyReferrerPolicy } from './referrer';
import { createStartCover, withBootResumeParam } from './startCover';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.head.innerHTML = '';
  document.body.innerHTML = '';
  document.documentElement.className = '';
  document.documentElement.lang = '';
  sessionStorage.clear();
});

describe('old addresses', () => {
  it.each<[string, string | null]>([
    ['/edu/l/3a', '/l/3a'],
    ['/edu', '/'],
    ['/edu/', '/'],
    ['/edu/dang-nhap', '/dang-nhap'],
    ['/edu/lop/3a/kiem-tra', '/lop/3a/kiem-tra'],
    ['/truong-a/l/toan-4a', '/l/toan-4a'],
    ['/truong-a/l/toan-4a/', '/l/toan-4a/'],
    ['/edu/truong-a/l/3a', '/l/3a'],
    ['/truong-a/console', '/console/'],
    ['/truong-a/console/hoc-sinh/12', '/console/hoc-sinh/12'],
    ['/console', '/console/'],
    ['/edu/console', '/console/'],
    // Current addresses stay as they are.
    ['/lop/3a', null],
    ['/l/3a', null],
    ['/', null],
    ['/console/', null],
    ['/j/tAbCdEfGhIjKlMnOpQ', null],
    ['/education/l/3a', '/l/3a'],
    ['/educate', null],
    // The application's own first segments are never an old prefix.
    ['/lop/l/3a', null],
    ['/class/console', null],
    ['/dang-nhap/l/3a', null],
    ['/thiet-bi/console', null],
    ['/truong-a/l/', null],
    ['/truong-a/consoles', null],
  ])('%s → %s', (path, corrected) => {
    expect(legacyPathOf(path)).toBe(corrected);
  });

  it('keeps the search and the hash of a corrected address', () => {
    expect(legacyAddressOf({ pathname: '/edu/l/3a', search: '?a=1', hash: '#x' })).toBe('/l/3a?a=1#x');
    expect(legacyAddressOf({ pathname: '/lop/3a', search: '?a=1', hash: '' })).toBeNull();
  });
});

describe('the referrer policy', () => {
  const policy = () => document.querySelector<HTMLMetaElement>('meta[name="referrer"]')?.content ?? null;

  it.each<[string, boolean, string | null]>([
    ['/j', true, 'no-referrer'],
    ['/j/tAbCdEfGhIjKlMnOpQ', true, 'no-referrer'],
    ['/', true, 'strict-origin-when-cross-origin'],
    ['/jx', true, 'strict-origin-when-cross-origin'],
    ['/lop/3a', true, 'strict-origin-when-cross-origin'],
    ['/j/tAbCdEfGhIjKlMnOpQ', false, 'no-referrer'],
    ['/lop/3a', false, null],
  ])('%s (page has the element: %s) → %s', (path, hasElement, expected) => {
    if (hasElement) document.head.innerHTML = '<meta name="referrer" content="no-referrer">';
    applyReferrerPolicy(document, path);
    expect(policy()).toBe(expected);
    expect(document.querySelectorAll('meta[name="referrer"]').length).toBe(expected === null ? 0 : 1);
  });

  it('is the first thing the page declares, so the first requests already follow it', () => {
    const doc = new DOMParser().parseFromString(indexHtml, 'text/html');
    expect(doc.head.firstElementChild?.outerHTML).toBe('<meta name="referrer" content="no-referrer">');
  });
});

describe('analytics', () => {
  it.each<[unknown, string | null]>([
    ['G-ABCD1234', 'G-ABCD1234'],
    [' G-ABCD ', 'G-ABCD'],
    ['G-ABCDEFGHIJKLMNOP', 'G-ABCDEFGHIJKLMNOP'],
    ['G-ABC', null],
    ['G-ABCDEFGHIJKLMNOPQ', null],
    ['G-abcd1234', null],
    ['UA-1234-1', null],
    ['', null],
    [undefined, null],
  ])('measurement id %j → %s', (value, id) => {
    expect(measurementIdOf({ VITE_ANALYTICS_ID: value })).toBe(id);
  });

  it('installs the tag once, without advertising signals or personalisation', () => {
    // A head outside the page: the test page would try to fetch the tag.
    const head = document.createElement('head');
    const doc = {
      head,
      createElement: (name: string) => document.createElement(name),
      getElementById: (id: string) => head.querySelector(`#${id}`),
    } as unknown as Document;
    const scope: { dataLayer?: unknown[] } = {};
    expect(installAnalytics('G-ABCD1234', doc, scope)).toBe(true);
    expect(installAnalytics('G-ABCD1234', doc, scope)).toBe(false);
    const scripts = doc.head.querySelectorAll('script');
    expect(scripts).toHaveLength(1);
    expect(scripts[0]?.src).toBe('https://www.googletagmanager.com/gtag/js?id=G-ABCD1234');
    expect(scripts[0]?.async).toBe(true);
    const commands = (scope.dataLayer ?? []).map((entry) => Array.from(entry as ArrayLike<unknown>));
    expect(commands[1]).toEqual([
      'config',
      'G-ABCD1234',
      { allow_google_signals: false, allow_ad_personalization_signals: false },
    ]);
  });
});

describe('the document title', () => {
  it.each<[string | null, string | null, string]>([
    ['vi', null, 'Lớp học — Norvanta'],
    ['', null, 'Lớp học — Norvanta'],
    [null, null, 'Lớp học — Norvanta'],
    ['en', null, 'Classroom — Norvanta'],
    ['en-GB', null, 'Classroom — Norvanta'],
    ['EN', '  ', 'Classroom — Norvanta'],
    ['vi', 'Đang vào lớp…', 'Đang vào lớp… — Lớp học — Norvanta'],
    ['en', 'Review', 'Review — Classroom — Norvanta'],
  ])('lang %j with screen title %j → %s', (lang, screenTitle, title) => {
    expect(documentTitleOf(lang, screenTitle)).toBe(title);
  });

  it('follows the page language and the screens that come and go', async () => {
    document.documentElement.lang = 'vi';
    const title = createDocumentTitle(document);
    const stop = title.follow();
    expect(document.title).toBe('Lớp học — Norvanta');
    const hideJoin = title.show('Đang vào lớp…');
    const hideOther = title.show('Buổi học đã kết thúc');
    expect(document.title).toBe('Buổi học đã kết thúc — Lớp học — Norvanta');
    hideOther();
    expect(document.title).toBe('Đang vào lớp… — Lớp học — Norvanta');
    document.documentElement.lang = 'en';
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.title).toBe('Đang vào lớp… — Classroom — Norvanta');
    hideJoin();
    expect(document.title).toBe('Classroom — Norvanta');
    stop();
    document.documentElement.lang = 'vi';
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.title).toBe('Classroom — Norvanta');
  });
});

describe('the start-up cover', () => {
  const mountCover = () => {
    document.body.innerHTML = '<div id="boot-cover"></div><div id="root"></div>';
  };
  const covered = () => document.getElementById('boot-cover') !== null;

  it('goes when the first route rendered and no loading screen holds it', () => {
    mountCover();
    const cover = createStartCover(document, manualTimers());
    const releaseA = cover.hold();
    const releaseB = cover.hold();
    cover.rootRendered();
    releaseA();
    releaseA();
    expect(covered()).toBe(true);
    releaseB();
    expect(covered()).toBe(false);
  });

  it('stays while nothing rendered yet, and a slow screen can drop it', () => {
    mountCover();
    const cover = createStartCover(document, manualTimers());
    cover.hold()();
    expect(covered()).toBe(true);
    cover.hold();
    cover.drop();
    expect(covered()).toBe(false);
  });

  it('lets the application render when the logo is drawn, at the latest after a short wait', async () => {
    mountCover();
    const timers = manualTimers();
    const cover = createStartCover(document, timers);
    let settled = false;
    void cover.settled().then(() => (settled = true));
    const element = document.getElementById('boot-cover')!;
    element.dispatchEvent(Object.assign(new Event('animationend'), { animationName: 'cover-breathe' }));
    await Promise.resolve();
    expect(settled).toBe(false);
    element.dispatchEvent(Object.assign(new Event('animationend'), { animationName: 'cover-draw' }));
    await Promise.resolve();
    expect(settled).toBe(true);
    expect(timers.pending()).toBe(0);

    const late = createStartCover(document, timers);
    let lateSettled = false;
    void late.settled().then(() => (lateSettled = true));
    timers.advance(900);
    await Promise.resolve();
    expect(lateSettled).toBe(true);
  });

  it('does not wait for a resumed page or a page without a cover', async () => {
    document.documentElement.classList.add('boot-resumed');
    mountCover();
    const timers = manualTimers();
    await createStartCover(document, timers).settled();
    await createStartCover(null, timers).settled();
    expect(timers.pending()).toBe(0);
  });

  it.each([
    ['https://hoc.test/j#tok', 'https://hoc.test/j?boot-resume=42#tok'],
    ['https://hoc.test/j?school=abc#tok', 'https://hoc.test/j?school=abc&boot-resume=42#tok'],
    ['/lop/3a/kiem-tra', '/lop/3a/kiem-tra?boot-resume=42'],
  ])('carries the resume flag to another origin: %s', (url, withFlag) => {
    expect(withBootResumeParam(url, 42)).toBe(withFlag);
  });
});

describe('the page before the bundles', () => {
  const NOW = Date.parse('2026-12-13T12:00:00Z');
  const page = new DOMParser().parseFromString(indexHtml, 'text/html');
  const inline = [...page.querySelectorAll('script')].find((script) => !script.src && script.type !== 'module');

  /** Puts the page's body in place and runs its own script, as the browser would. */
  function loadPage(address: string) {
    vi.useFakeTimers({ now: NOW });
    window.history.replaceState(null, '', address);
    const body = page.body.cloneNode(true) as HTMLElement;
    for (const script of body.querySelectorAll('script')) script.remove();
    document.body.innerHTML = body.innerHTML;
    new Function(inline?.textContent ?? '')();
  }
  const resumed = () => document.documentElement.classList.contains('boot-resumed');

  it('carries the nonce placeholder, so the page policy lets it run', () => {
    expect(inline?.getAttribute('nonce')).toBe('__NORVANTA_SCRIPT_NONCE__');
  });

  it('says what the application says while it opens and when it cannot', () => {
    const t = appT();
    expect(page.querySelector('.boot-cover__text')?.textContent).toBe(t('boot.loading'));
    expect(page.getElementById('boot-fallback-retry')?.textContent).toBe(t('retry'));
    expect(page.querySelector('.boot-fallback__text')?.textContent).toBe(
      'Chưa mở được lớp học — kiểm tra mạng rồi bấm Thử lại.',
    );
  });

  it.each<[string, string | null, string, boolean]>([
    ['a fresh flag in this tab', String(NOW - 9_000), '/lop/3a/kiem-tra', true],
    ['an old flag', String(NOW - 10_000), '/lop/3a/kiem-tra', false],
    ['a flag from the future', String(NOW + 5_000), '/lop/3a/kiem-tra', false],
    ['no flag', null, '/lop/3a/kiem-tra', false],
    ['a fresh flag in the address', null, `/j?school=abc&boot-resume=${NOW - 1_000}#tok`, true],
  ])('shows the logo drawn for %s', (_what, stored, address, drawn) => {
    if (stored !== null) sessionStorage.setItem('norvanta.boot-resume', stored);
    loadPage(address);
    expect(resumed()).toBe(drawn);
    expect(sessionStorage.getItem('norvanta.boot-resume')).toBeNull();
    expect(window.location.search).not.toContain('boot-resume');
    if (address.includes('school=abc')) expect(`${window.location.search}${window.location.hash}`).toBe('?school=abc#tok');
  });

  it('after 15 s without anything rendered, replaces the cover with a reload', () => {
    loadPage('/');
    vi.advanceTimersByTime(14_999);
    expect(document.getElementById('boot-cover')).not.toBeNull();
    expect(document.getElementById('boot-fallback')?.hidden).toBe(true);
    vi.advanceTimersByTime(1);
    expect(document.getElementById('boot-cover')).toBeNull();
    expect(document.getElementById('boot-fallback')?.hidden).toBe(false);
  });

  it('leaves a page alone that rendered in time', () => {
    loadPage('/');
    document.getElementById('root')!.innerHTML = '<div data-testid="start-screen"></div>';
    vi.advanceTimersByTime(15_000);
    expect(document.getElementById('boot-fallback')?.hidden).toBe(true);
  });
});
