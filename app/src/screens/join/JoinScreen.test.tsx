import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { JoinPage } from '../../app/join';
import { deferred } from '../../testing/deferred';
import { NETWORK_DOWN, meAnswer, type GraphQLAnswer } from '../../testing/fakeSchoolServer';
import {
  STUDENT_TOKEN,
  TARGET,
  TEACHER_TOKEN,
  joinRefusal,
  redeemAnswer,
  redemption,
  statusAnswer,
} from '../../testing/joinFixtures';
import { TEST_NOW, renderApp, type RenderAppOptions } from '../../testing/renderApp';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.title = '';
});

const MINUTE = 60_000;
const text = (testId: string) => screen.getByTestId(testId).textContent ?? '';
/** Lets queued promises (the deferred start, fetches) run. */
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function openLink(token: string, options: RenderAppOptions = {}) {
  return renderApp(`/j/${token}`, options);
}

describe('the join page in the desktop host', () => {
  it('redeems at once, shows who enters where, then replaces the page with the room check', async () => {
    const app = openLink(TEACHER_TOKEN, {
      token: 'tok-previous',
      handlers: { ClassroomRedeemJoinLink: () => redeemAnswer(redemption('CLASS')) },
    });
    const entering = await screen.findByTestId('join-entering');
    expect(app.path()).toBe('/j');
    expect(entering.textContent).toContain('Toán · 4A');
    expect(entering.textContent).toContain('Phân số bằng nhau');
    expect(entering.textContent).toContain('Chủ Nhật 13/12 · 15:00 – 15:45');
    expect(entering.textContent).toContain('Đang vào lớp…');
    expect(text('join-viewer')).toBe('Nguyễn Thị Lan · Giáo viên');
    expect(screen.queryByTestId('join-prep-note')).toBeNull();
    expect(document.title).toBe('Đang vào lớp… — Lớp học — Norvanta');

    expect(app.server.sent.map((op) => op.operationName)).toEqual(['ClassroomRedeemJoinLink']);
    expect(app.server.sent[0]?.variables).toEqual({
      token: TEACHER_TOKEN,
      device: { label: 'Máy thử', platform: 'WINDOWS' },
    });
    expect(app.tokens).toEqual(['tok-link']);
    expect(app.launched).toEqual([]);

    act(() => app.timers.advance(599));
    expect(app.replaced).toEqual([]);
    act(() => app.timers.advance(1));
    expect(app.replaced).toEqual(['/lop/toan-4a/kiem-tra']);
    const stored = JSON.parse(app.session.get('norvanta.edu.joinLink') ?? 'null');
    expect(stored).toMatchObject({ token: null, appTried: true, entered: { sessionId: 'ses-1', subjectId: 'toan-4a' } });
    expect(JSON.parse(app.session.get('norvanta.edu.cardSession') ?? 'null')).toEqual({
      subjectId: 'toan-4a',
      sessionId: 'ses-1',
    });
    expect(app.session.get('norvanta.boot-resume')).toBe(String(TEST_NOW + 600));
  });

  it.each<[string, ReturnType<typeof redemption>, number, string]>([
    ['an open class', redemption('CLASS'), 600, '/lop/toan-4a/kiem-tra'],
    ['preparation before the class opens', redemption('PREP'), 1500, '/class/toan-4a/lesson-prep/2026-12-13'],
    ['a device that was signed in as someone else', redemption('PREP', { replacedFullName: 'Trần Văn Bình' }), 1800, '/class/toan-4a/lesson-prep/2026-12-13'],
  ])('holds the entering state for %s', async (_what, answer, holdMs, destination) => {
    const app = openLink(TEACHER_TOKEN, { handlers: { ClassroomRedeemJoinLink: () => redeemAnswer(answer) } });
    await screen.findByTestId('join-entering');
    if (answer.destination === 'PREP') {
      expect(text('join-prep-note')).toBe('Chưa tới giờ học. Vào màn chuẩn bị bảng trước, tới giờ thì mở lớp.');
    }
    if (answer.replacedFullName) {
      expect(text('join-replaced')).toBe(
        'Máy này đang đăng nhập Trần Văn Bình — đã chuyển sang tài khoản của liên kết này.',
      );
    }
    act(() => app.timers.advance(holdMs - 1));
    expect(app.replaced).toEqual([]);
    act(() => app.timers.advance(1));
    expect(app.replaced).toEqual([destination]);
  });

  it('refuses a student’s token without asking the server', async () => {
    const app = openLink(STUDENT_TOKEN);
    await flush();
    expect(text('join-failure')).toContain('Liên kết không đúng hoặc đã hết hạn');
    expect(app.server.sent).toEqual([]);
  });

  it('shows an address that is not a token as invalid, without asking the server', async () => {
    const app = renderApp('/j/x');
    await flush();
    const failure = screen.getByTestId('join-failure');
    expect(failure.textContent).toContain('Không mở được liên kết');
    expect(failure.textContent).toContain('Liên kết không đúng hoặc đã hết hạn');
    expect(failure.textContent).toContain('Kiểm tra lại liên kết, hoặc xin liên kết mới từ nhà trường.');
    expect(screen.queryByTestId('join-retry')).toBeNull();
    expect(app.path()).toBe('/j');
    expect(app.server.sent).toEqual([]);
  });

  it('drops an answer that arrives after the page closed', async () => {
    const answer = deferred<GraphQLAnswer>();
    const app = openLink(TEACHER_TOKEN, {
      handlers: { ClassroomRedeemJoinLink: () => answer.promise, ClassroomMe: () => meAnswer(null) },
    });
    await screen.findByTestId('join-working');
    await flush();
    await act(() => app.router.navigate({ to: '/dang-nhap' }));
    answer.resolve(redeemAnswer(redemption('CLASS')));
    await flush();
    act(() => app.timers.advance(5_000));
    expect(app.tokens).toEqual([]);
    expect(app.replaced).toEqual([]);
    expect(app.joinLink.getSnapshot().token).toBe(TEACHER_TOKEN);
  });
});

describe('refusals', () => {
  it.each<[string, GraphQLAnswer, string[], boolean, boolean]>([
    ['an ended session', joinRefusal('LINK_EXPIRED', { target: TARGET }), ['Buổi học đã kết thúc', 'Liên kết này không còn dùng để vào lớp được nữa.'], true, false],
    ['a cancelled session', joinRefusal('LINK_REVOKED', { target: TARGET }), ['Buổi học đã bị huỷ', 'Liên hệ nhà trường để biết lịch học mới.'], true, false],
    ['an invalid link, which never shows a session', joinRefusal('LINK_INVALID', { target: TARGET }, 'NOT_FOUND'), ['Không mở được liên kết', 'Liên kết không đúng hoặc đã hết hạn'], false, false],
    ['a locked account', joinRefusal('ACCOUNT_LOCKED'), ['Không mở được liên kết', 'Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại.'], false, false],
    ['too many attempts', joinRefusal('RATE_LIMITED', {}, 'RATE_LIMITED'), ['Đã thử quá nhiều lần', 'Chờ một phút rồi thử lại.'], false, true],
    ['no connection', NETWORK_DOWN, ['Chưa kết nối được', 'Kiểm tra mạng rồi thử lại.'], false, true],
    ['a server failure', joinRefusal('', {}, 'INTERNAL'), ['Hệ thống đang gặp sự cố', 'Thử lại sau ít phút.'], false, true],
    ['an empty answer', redeemAnswer(null), ['Hệ thống đang gặp sự cố', 'Thử lại sau ít phút.'], false, true],
  ])('%s', async (_what, answer, sentences, session, retry) => {
    openLink(TEACHER_TOKEN, { handlers: { ClassroomRedeemJoinLink: () => answer } });
    const failure = await screen.findByTestId('join-failure');
    for (const sentence of sentences) expect(failure.textContent).toContain(sentence);
    expect(screen.queryByTestId('join-session') !== null).toBe(session);
    if (session) expect(text('join-session')).toContain('Toán · 4A');
    expect(screen.queryByTestId('join-retry') !== null).toBe(retry);
    expect(document.title).toBe(`${screen.getByRole('heading', { level: 1 }).textContent} — Lớp học — Norvanta`);
  });

  it('tries again after a network failure', async () => {
    let down = true;
    const app = openLink(TEACHER_TOKEN, {
      handlers: { ClassroomRedeemJoinLink: () => (down ? NETWORK_DOWN : redeemAnswer(redemption('CLASS'))) },
    });
    await screen.findByTestId('join-failure');
    down = false;
    fireEvent.click(screen.getByTestId('join-retry'));
    await screen.findByTestId('join-entering');
    expect(app.server.sentOf('ClassroomRedeemJoinLink')).toHaveLength(2);
  });

  it.each<[string, number, string[], string[]]>([
    ['90 minutes ahead', 90 * MINUTE, ['Buổi học mở lúc 20:30', 'Còn 90 phút. Mở lại liên kết này lúc đó nhé.'], ['Còn 89 phút']],
    ['3 hours ahead', 180 * MINUTE, ['Buổi học mở lúc 22:00, Chủ Nhật 13/12', 'Mở lại liên kết này lúc đó nhé.'], ['Buổi học mở lúc 22:00, Chủ Nhật 13/12']],
  ])('counts down to a session that opens %s, refreshing its clock every 30 s', async (_what, ahead, first, aMinuteLater) => {
    const validFrom = new Date(TEST_NOW + ahead).toISOString();
    const app = openLink(TEACHER_TOKEN, {
      handlers: { ClassroomRedeemJoinLink: () => joinRefusal('LINK_NOT_YET_VALID', { target: TARGET, validFrom }) },
    });
    const failure = await screen.findByTestId('join-failure');
    for (const sentence of first) expect(failure.textContent).toContain(sentence);
    expect(text('join-session')).toContain('Phân số bằng nhau');
    expect(screen.queryByTestId('join-retry')).toBeNull();
    act(() => app.timers.advance(30_000));
    act(() => app.timers.advance(30_000));
    for (const sentence of aMinuteLater) expect(text('join-failure')).toContain(sentence);
  });
});

describe('the ended screen', () => {
  const stored = (ended: object) =>
    JSON.stringify({
      token: null,
      appTried: true,
      entered: { sessionId: 'ses-1', subjectId: 'toan-4a', target: TARGET },
      endingByMe: false,
      ended,
    });

  it.each<[string, object, string, string]>([
    ['ended by the teacher', { reason: 'SESSION_ENDED', at: '2026-12-13T08:47:00.000Z', byMe: false }, 'Buổi học đã kết thúc', 'Giáo viên đã kết thúc buổi lúc 15:47. Bạn đã được đăng xuất khỏi máy này. Cảm ơn bạn đã tham gia!'],
    ['ended from this tab', { reason: 'SESSION_ENDED', at: '2026-12-13T08:47:00.000Z', byMe: true }, 'Buổi học đã kết thúc', 'Bạn đã kết thúc buổi lúc 15:47. Mọi người trong buổi đã được đăng xuất.'],
    ['cancelled', { reason: 'SESSION_CANCELLED', at: null, byMe: false }, 'Buổi học đã bị huỷ', 'Bạn đã được đăng xuất khỏi máy này. Liên hệ nhà trường để biết lịch học mới.'],
  ])('says the session was %s, names it, and leads to sign-in', async (_what, ended, title, sentence) => {
    const app = renderApp('/j', {
      joinLinkStored: stored(ended),
      handlers: { ClassroomMe: () => meAnswer(null) },
    });
    const screenEl = await screen.findByTestId('join-ended');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(title);
    expect(screenEl.textContent).toContain(sentence);
    expect(text('join-session')).toContain('Toán · 4A');
    expect(document.title).toBe(`${title} — Lớp học — Norvanta`);

    fireEvent.click(screen.getByTestId('join-to-login'));
    await screen.findByTestId('signin-screen');
    expect(app.joinLink.getSnapshot()).toMatchObject({ token: null, entered: null, ended: null });
    expect(app.session.has('norvanta.edu.joinLink')).toBe(false);
  });

  it('shows a link session that ended while the window was closed, instead of sign-in', async () => {
    const app = renderApp('/', {
      token: 'tok-link',
      handlers: { ClassroomMe: () => meAnswer(null, 'SESSION_ENDED') },
    });
    const ended = await screen.findByTestId('join-ended');
    expect(ended.textContent).toContain('Giáo viên đã kết thúc buổi. Bạn đã được đăng xuất khỏi máy này.');
    expect(app.path()).toBe('/j');
    expect(app.tokens).toEqual([null]);
    expect(app.store.getSnapshot().signedOut).toBeNull();
    expect(app.joinLink.getSnapshot().ended).toEqual({ reason: 'SESSION_ENDED', at: null, byMe: false });
  });
});

describe('the join page in a browser', () => {
  /** A page whose focus the test takes away, and which records what it launched. */
  function browserPage(activated = true) {
    const left = new Set<() => void>();
    const activation = new Set<() => void>();
    const launched: string[] = [];
    const replaced: string[] = [];
    const page: JoinPage = {
      launch: (url) => void launched.push(url),
      replace: (url) => void replaced.push(url),
      onLeft: (cb) => {
        left.add(cb);
        return () => left.delete(cb);
      },
      hasUserActivation: () => activated,
      onFirstActivation: (cb) => {
        activation.add(cb);
        return () => activation.delete(cb);
      },
    };
    return {
      page,
      launched,
      replaced,
      listeners: () => left.size + activation.size,
      leave: () => [...left].forEach((cb) => cb()),
      touch: () => [...activation].forEach((cb) => cb()),
    };
  }

  const inBrowser = (page: JoinPage, handlers: RenderAppOptions['handlers'], more: RenderAppOptions = {}) =>
    openLink(TEACHER_TOKEN, { isHost: false, hostSchoolCode: 'truong-a', handlers, join: { page }, ...more });

  it('opens the desktop app when it takes the link, and redeems nothing', async () => {
    const browser = browserPage();
    const app = inBrowser(browser.page, { ClassroomJoinLinkStatus: () => statusAnswer('OK') });
    await flush();
    expect(browser.launched).toEqual([`norvanta-teacher://j/${TEACHER_TOKEN}`]);
    act(() => browser.leave());
    const opened = await screen.findByTestId('join-app-opened');
    expect(opened.textContent).toContain('Đã mở trong ứng dụng Norvanta');
    expect(opened.textContent).toContain('Buổi học đang mở trong ứng dụng Norvanta. Bạn có thể đóng trang này.');
    expect(app.server.sentOf('ClassroomRedeemJoinLink')).toEqual([]);
    expect(app.joinLink.getSnapshot().appTried).toBe(true);
    expect(browser.listeners()).toBe(0);
  });

  it('redeems in the browser when no app answers within two seconds', async () => {
    const browser = browserPage();
    const app = inBrowser(browser.page, {
      ClassroomJoinLinkStatus: () => statusAnswer('OK'),
      ClassroomRedeemJoinLink: () => redeemAnswer(redemption('CLASS', { sessionToken: null })),
    });
    await flush();
    act(() => app.timers.advance(1_999));
    expect(app.server.sentOf('ClassroomRedeemJoinLink')).toEqual([]);
    act(() => app.timers.advance(1));
    await screen.findByTestId('join-entering');
    expect(app.tokens).toEqual([]);
    expect(browser.listeners()).toBe(0);
  });

  it('launches once more on the first touch when the page had no user activation yet', async () => {
    const browser = browserPage(false);
    const app = inBrowser(browser.page, { ClassroomJoinLinkStatus: () => statusAnswer('OK') });
    await flush();
    act(() => app.timers.advance(1_500));
    act(() => browser.touch());
    act(() => browser.touch());
    expect(browser.launched).toHaveLength(2);
    act(() => app.timers.advance(1_999));
    act(() => browser.leave());
    await screen.findByTestId('join-app-opened');
  });

  it.each<[string, Record<string, () => GraphQLAnswer>]>([
    ['a link that would be refused', { ClassroomJoinLinkStatus: () => statusAnswer('LINK_EXPIRED') }],
    ['a status that cannot be read', { ClassroomJoinLinkStatus: () => NETWORK_DOWN }],
  ])('redeems %s right away, to show why', async (_what, handlers) => {
    const browser = browserPage();
    const app = inBrowser(browser.page, {
      ...handlers,
      ClassroomRedeemJoinLink: () => joinRefusal('LINK_EXPIRED', { target: TARGET }),
    });
    await screen.findByTestId('join-failure');
    expect(browser.launched).toEqual([]);
    expect(app.server.sentOf('ClassroomRedeemJoinLink')).toHaveLength(1);
  });

  it('never tries the app twice for a token, also after a reload', async () => {
    const browser = browserPage();
    const app = renderApp('/j', {
      isHost: false,
      join: { page: browser.page },
      joinLinkStored: JSON.stringify({ token: TEACHER_TOKEN, appTried: true, entered: null, endingByMe: false, ended: null }),
      handlers: { ClassroomRedeemJoinLink: () => redeemAnswer(redemption('CLASS')) },
    });
    await screen.findByTestId('join-entering');
    expect(browser.launched).toEqual([]);
    expect(app.server.sentOf('ClassroomJoinLinkStatus')).toEqual([]);
  });

  it('hands a student’s token to the students’ web app, in the fragment', async () => {
    const browser = browserPage();
    const app = renderApp(`/j/${STUDENT_TOKEN}`, {
      isHost: false,
      hostSchoolCode: 'truong-a',
      join: { page: browser.page },
    });
    await flush();
    expect(browser.replaced).toEqual([`https://hoc.test/j?school=truong-a&boot-resume=${TEST_NOW}#${STUDENT_TOKEN}`]);
    expect(app.session.has('norvanta.edu.joinLink')).toBe(false);
    expect(app.server.sent).toEqual([]);
  });

  it('hands over a link that leads to the students’ lobby, and fails without a students’ web app', async () => {
    const browser = browserPage();
    inBrowser(browser.page, {
      ClassroomJoinLinkStatus: () => statusAnswer('LINK_EXPIRED'),
      ClassroomRedeemJoinLink: () => redeemAnswer(redemption('LOBBY')),
    });
    await waitFor(() => expect(browser.replaced).toHaveLength(1));
    expect(browser.replaced[0]).toMatch(/^https:\/\/hoc\.test\/j\?school=truong-a&boot-resume=\d+#t/);
    cleanup();

    renderApp(`/j/${STUDENT_TOKEN}`, { isHost: false, join: { page: browserPage().page, studentWebUrl: null } });
    await flush();
    expect(text('join-failure')).toContain('Hệ thống đang gặp sự cố');
  });
});
