import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  NETWORK_DOWN,
  VIEWER,
  meAnswer,
  refusal,
  type GraphQLAnswer,
} from '../../testing/fakeSchoolServer';
import { day, lesson, myDayAnswer } from '../../testing/lessons';
import { renderApp } from '../../testing/renderApp';
import { takeRoomJoin } from '../room/roomJoins';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const text = (testId: string) => screen.getByTestId(testId).textContent;

describe('routes and the session read', () => {
  it('reads the session from the server once, then from the cache', async () => {
    const app = renderApp('/dang-nhap', { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(screen.getByTestId('start-screen')).toBeTruthy();
    await act(() => app.router.navigate({ to: '/' }));
    await waitFor(() => expect(app.path()).toBe('/dang-nhap'));
    expect(app.server.sentOf('ClassroomMe')).toHaveLength(1);
  });

  it.each([
    ['/', 'my-day'],
    ['/dang-nhap', 'my-day'],
    ['/doi-mat-khau', 'my-day'],
    ['/thiet-bi', 'my-day'],
    ['/index.html', 'my-day'],
  ])('takes a signed-in user from %s home', async (path, screenId) => {
    const app = renderApp(path, { handlers: { ClassroomMe: () => meAnswer(VIEWER) } });
    await screen.findByTestId(screenId);
    expect(app.path()).toBe('/');
    expect(text('viewer-name')).toBe('Nguyễn Thị Lan');
  });

  it('takes a signed-out user from home to sign-in', async () => {
    const app = renderApp('/', { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(app.path()).toBe('/dang-nhap');
  });

  it('opens the remembered address after signing in, once', async () => {
    const app = renderApp('/', {
      prepare: (store) => store.setReturnTo('/lop/3a/bang/b-1?tab=bang'),
      handlers: { ClassroomMe: () => meAnswer(VIEWER) },
    });
    await screen.findByTestId('screen-pending');
    expect(app.router.state.location.href).toBe('/lop/3a/bang/b-1?tab=bang');
    expect(app.store.getSnapshot().returnTo).toBeNull();
  });

  it.each([
    ['a signed-out reason the server remembers', 'POLICY_REDUCED', null, 'POLICY_REDUCED', [] as (string | null)[]],
    ['a stored token the server no longer takes', null, 'tok-old', 'EXPIRED', [null]],
    ['signing oneself out', 'LOGOUT', 'tok-old', null, [null]],
    ['nobody was signed in', null, null, null, []],
  ])('explains %s', async (_what, reason, token, expected, tokens) => {
    const app = renderApp('/dang-nhap', { token, handlers: { ClassroomMe: () => meAnswer(null, reason) } });
    await screen.findByTestId('signin-screen');
    await waitFor(() => expect(app.store.getSnapshot().signedOut).toBe(expected));
    expect(app.tokens).toEqual(tokens);
    expect(screen.queryByTestId('signed-out-banner') !== null).toBe(expected !== null);
  });

  it('keeps an earlier reason over one read later', async () => {
    const app = renderApp('/dang-nhap', {
      signedOutNote: 'LOCKED|1',
      handlers: { ClassroomMe: () => meAnswer(null, 'EXPIRED') },
    });
    await screen.findByTestId('signin-screen');
    expect(app.store.getSnapshot().signedOut).toBe('LOCKED');
  });

  it.each<[string, GraphQLAnswer, string]>([
    ['network', NETWORK_DOWN, 'Kiểm tra mạng rồi bấm Thử lại.'],
    [
      'server',
      refusal('INTERNAL', 'boom'),
      'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
    ],
  ])('shows a %s failure of the session read with a retry', async (_what, failure, sentence) => {
    // The router reports the failed read on the console; that is expected here.
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let failing = true;
    const app = renderApp('/', { handlers: { ClassroomMe: () => (failing ? failure : meAnswer(VIEWER)) } });
    const error = await screen.findByTestId('boot-error');
    expect(error.textContent).toContain('Chưa mở được lớp học');
    expect(error.textContent).toContain(sentence);
    expect(screen.getByTestId('start-screen')).toBeTruthy();
    expect(app.path()).toBe('/');

    failing = false;
    fireEvent.click(screen.getByTestId('boot-retry'));
    await screen.findByTestId('my-day');
  });

  it('shows the not-found page for an unknown address', async () => {
    renderApp('/khong-co', { handlers: { ClassroomMe: () => meAnswer(null) } });
    const page = await screen.findByTestId('not-found');
    expect(page.textContent).toContain('Không tìm thấy trang này');
    expect(page.textContent).toContain('Về Lớp của tôi');
  });
});

describe('which pages need a session', () => {
  // Pages that validate their search keep only what they know in the remembered address.
  it.each<[string, string, string]>([
    ['/lop/toan-4a/bang/b-1', 'boardReview', '?a=1'],
    ['/lop/toan-4a/bai-ca-lop/s-1', 'classWorks', '?a=1'],
    ['/class/toan-4a/session/s-1/review', 'review', '?tab=board'],
    ['/class/toan-4a/prep/2026-12-14', 'prep', '?a=1'],
    ['/class/toan-4a/lesson-prep/2026-12-14', 'lessonPrep', '?a=1'],
    ['/class/toan-4a/groups', 'groups', '?a=1'],
    ['/quizzes', 'quizzes', '?a=1'],
    ['/quizzes/new', 'quiz', '?subject=toan-4a'],
  ])('%s: signed in it opens, signed out it waits behind sign-in', async (path, route, search) => {
    const signedIn = renderApp(path, { handlers: { ClassroomMe: () => meAnswer(VIEWER) } });
    const page = await screen.findByTestId('screen-pending');
    expect(page.dataset.route).toBe(route);
    // A page not built yet says so plainly; it is not the start-up failure.
    expect(page.textContent).toContain('Trang này chưa có trong bản ứng dụng đang dùng');
    expect(page.textContent).not.toContain('Chưa mở được');
    expect(page.textContent).toContain('Về Lớp của tôi');
    expect(signedIn.path()).toBe(path);
    cleanup();

    const signedOut = renderApp(`${path}${search}`, { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(signedOut.path()).toBe('/dang-nhap');
    expect(signedOut.store.getSnapshot().returnTo).toBe(`${path}${search}`);
  });

  it.each([
    ['/lop/toan-4a', 'the class room', 'main[data-testid^="room-"], main[data-testid="teacher-room"]'],
    ['/lop/toan-4a/kiem-tra', 'the device check', 'main[data-testid^="room-check"]'],
  ])('%s: signed in it opens %s, signed out it waits behind sign-in', async (path, _what, selector) => {
    const signedIn = renderApp(path, { handlers: { ClassroomMe: () => meAnswer(VIEWER) } });
    await waitFor(() => expect(document.querySelector(selector)).not.toBeNull());
    expect(signedIn.path()).toBe(path);
    cleanup();

    const signedOut = renderApp(`${path}?a=1`, { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(signedOut.path()).toBe('/dang-nhap');
    expect(signedOut.store.getSnapshot().returnTo).toBe(`${path}?a=1`);
  });

  it('the room check joins with a token and hands the join to the class', async () => {
    const session = { __typename: 'ClassSession', id: 'l1', status: 'OPEN', subjectId: 'toan-4a', startsAt: '2026-12-14T01:30:00Z', endsAt: '2026-12-14T02:15:00Z', language: 'VI' };
    const token = { __typename: 'MediaToken', livekitUrl: 'ws://media', token: 'tk', participantId: 'a1', room: 'l1', startMuted: false };
    const app = renderApp('/lop/toan-4a/kiem-tra', {
      handlers: {
        ClassroomMe: () => meAnswer(VIEWER),
        ClassroomRoomEntry: () => ({
          data: {
            roomEntry: {
              __typename: 'RoomEntry', state: 'OPEN', role: 'MAIN_TEACHER', subjectId: 'toan-4a', subjectName: 'Toán', className: '4A',
              language: 'VI', teacher: { __typename: 'PersonName', fullName: 'Nguyễn Thị Lan' }, assistant: null,
              startsAt: session.startsAt, endsAt: session.endsAt, opensAt: null, session, next: null, teacherPresent: false, link: null,
            },
          },
        }),
        ClassroomNetworkProbe: () => NETWORK_DOWN,
        ClassroomJoinSession: () => ({
          data: { joinClassSession: { __typename: 'ClassJoin', outcome: 'TOKEN', token, session, role: 'MAIN_TEACHER', otherDeviceLabel: null, canSwitch: false, opensAt: null } },
        }),
      },
    });
    await screen.findByRole('heading', { name: 'Kiểm tra thiết bị' });
    expect(screen.getByTestId('room-check').textContent).toContain('Toán · 4A');
    // A machine without devices still joins: the microphone and camera enter switched off.
    await screen.findByText('Chưa đo được mạng — vẫn vào lớp được.');
    const join = screen.getByTestId('join-button');
    await waitFor(() => expect(join.getAttribute('aria-disabled')).toBe('false'));
    fireEvent.click(join);
    await waitFor(() => expect(app.path()).toBe('/lop/toan-4a'));
    // The room took the join the check handed over and did not ask again.
    await waitFor(() => expect(document.querySelector('main[data-testid="room-check"]')).toBeNull());
    expect(app.server.sentOf('ClassroomJoinSession').map((op) => op.variables)).toEqual([{ subjectId: 'toan-4a', switchDevice: false, sessionId: 'l1' }]);
    expect(takeRoomJoin('toan-4a')).toBeNull();
    expect(JSON.parse(sessionStorage.getItem('norvanta.edu.roomMedia') ?? '')).toEqual({ micOn: false, camOn: false });
  });

  it.each(['/j', '/j/x', `/j/t${'A'.repeat(43)}`])('%s needs no session', async (path) => {
    const app = renderApp(path, {
      handlers: { ClassroomRedeemJoinLink: () => new Promise<never>(() => undefined) },
    });
    await screen.findByTestId('join-screen');
    expect(app.path()).toBe('/j');
    expect(app.server.sentOf('ClassroomMe')).toEqual([]);
  });

  it('gives the review only the parameters it knows', async () => {
    const app = renderApp('/class/toan-4a/session/s-1/review?tab=board&arrival=sometimes&q=123&x=1', {
      handlers: { ClassroomMe: () => meAnswer(VIEWER) },
    });
    await screen.findByTestId('screen-pending');
    expect(app.router.state.matches.at(-1)?.search).toEqual({ tab: 'board', q: '123' });
  });
});

describe('quiz pages', () => {
  const days = (role: 'MAIN_TEACHER' | 'ASSISTANT' | null) => ({
    ClassroomMyDay: () => myDayAnswer(day('2026-12-13', role === null ? [] : [lesson({ date: '2026-12-13', role })])),
    ClassroomUpcomingDays: () => ({
      data: Object.fromEntries(
        ['d1', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7'].map((alias, n) => [alias, { ...day(`2026-12-${14 + n}`, []), lessons: [] }]),
      ),
    }),
  });

  it.each<[string, 'MAIN_TEACHER' | 'ASSISTANT' | null, string]>([
    ['a lead teacher', 'MAIN_TEACHER', 'screen-pending'],
    ['an assistant only', 'ASSISTANT', 'quiz-denied'],
    ['a teacher without lessons', null, 'screen-pending'],
  ])('are for %s: %s', async (_who, role, shown) => {
    renderApp('/quizzes', { handlers: { ClassroomMe: () => meAnswer(VIEWER), ...days(role) } });
    await waitFor(() => expect(screen.queryByTestId(shown)).not.toBeNull());
    if (shown === 'quiz-denied') {
      expect(text('quiz-denied')).toContain('Quiz của tôi dành cho giáo viên chính');
      expect(text('quiz-denied')).toContain('Bạn đang trợ giảng các buổi này — giáo viên chính của môn soạn quiz.');
    }
  });
});

describe('join addresses', () => {
  const TOKEN = `t${'A'.repeat(43)}`;
  const STORED = JSON.stringify({ token: `t${'B'.repeat(43)}`, appTried: true, entered: null, endingByMe: false, ended: null });

  it.each<[string, string | null]>([
    [`/j/${TOKEN}`, TOKEN],
    [`/j/${TOKEN.slice(0, 15)}`, null],
    ['/j/t%20A', null],
  ])('%s opens the join screen with the token %s, and the address loses it', async (path, token) => {
    const app = renderApp(path, {
      joinLinkStored: STORED,
      handlers: { ClassroomRedeemJoinLink: () => new Promise<never>(() => undefined) },
    });
    await screen.findByTestId('join-screen');
    expect(app.router.state.location.href).toBe('/j');
    expect(app.joinLink.getSnapshot()).toMatchObject({ token, appTried: false });
  });
});

describe('subject links', () => {
  const roomEntry = (state: string) => ({
    data: {
      roomEntry: {
        __typename: 'RoomEntry', state, role: 'MAIN_TEACHER', subjectId: 'toan-4a', subjectName: 'Toán', className: '4A',
        language: 'VI', teacher: null, assistant: null, startsAt: null, endsAt: null, opensAt: null,
        session: state === 'OPEN' ? { __typename: 'ClassSession', id: 'l1', status: 'OPEN', subjectId: 'toan-4a', startsAt: '2026-12-14T01:30:00Z', endsAt: '2026-12-14T02:15:00Z', language: 'VI' } : null,
        next: null, teacherPresent: false, link: null,
      },
    },
  });

  it('open the room check of an open session, asking the server each time', async () => {
    const app = renderApp('/l/toan-4a', {
      handlers: { ClassroomMe: () => meAnswer(VIEWER), ClassroomRoomEntry: () => roomEntry('OPEN') },
    });
    await screen.findByTestId('room-check');
    expect(app.path()).toBe('/lop/toan-4a/kiem-tra');
    // The subject link's read is not the day screen's: the check reads the entry again.
    expect(app.server.sentOf('ClassroomRoomEntry').map((op) => op.variables)).toEqual([{ slug: 'toan-4a' }, { subjectId: 'toan-4a' }]);
  });

  it.each<[string, GraphQLAnswer, object | null]>([
    ['a class of others, with a banner', refusal('FORBIDDEN', 'x', { reason: 'ROOM_FORBIDDEN' }), { kind: 'info', title: 's18.flash.forbidden' }],
    ['a failed read, without a banner', NETWORK_DOWN, null],
    ['an ended session, with its banner', roomEntry('ENDED'), { kind: 'info', title: 's18.flash.ended', vars: { subject: 'Toán' }, next: null }],
  ])('go home for %s', async (_what, answer, flash) => {
    const flashes: unknown[] = [];
    const app = renderApp('/l/toan-4a', {
      prepare: (store) => {
        const setFlash = store.setFlash;
        store.setFlash = (next) => {
          flashes.push(next);
          setFlash(next);
        };
      },
      handlers: { ClassroomMe: () => meAnswer(VIEWER), ClassroomRoomEntry: () => answer },
    });
    await screen.findByTestId('my-day');
    expect(app.path()).toBe('/');
    expect(flashes[0] ?? null).toEqual(flash);
  });

  it('wait behind sign-in for a signed-out user', async () => {
    const app = renderApp('/l/toan-4a', { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(app.store.getSnapshot().returnTo).toBe('/l/toan-4a');
    expect(app.server.sentOf('ClassroomRoomEntry')).toEqual([]);
  });
});

describe('a session read without a session', () => {
  it.each<[string, string | null, string, string | null, string | null]>([
    ['/', 'SESSION_ENDED', '/j', 'SESSION_ENDED', null],
    ['/', 'SESSION_CANCELLED', '/j', 'SESSION_CANCELLED', null],
    ['/', 'USER_CHOICE', '/dang-nhap', null, 'USER_CHOICE'],
    ['/', null, '/dang-nhap', null, 'EXPIRED'],
    ['/lop/3a/kiem-tra', 'SESSION_ENDED', '/dang-nhap', null, 'SESSION_ENDED'],
  ])('on %s with the reason %s goes to %s', async (path, reason, to, ending, signedOut) => {
    const app = renderApp(path, { token: 'tok-old', handlers: { ClassroomMe: () => meAnswer(null, reason) } });
    await waitFor(() => expect(app.path()).toBe(to));
    expect(app.joinLink.getSnapshot().ended?.reason ?? null).toBe(ending);
    expect(app.store.getSnapshot().signedOut).toBe(signedOut);
    expect(app.tokens).toEqual([null]);
  });

  it('keeps an ending the tab already recorded, with its time', async () => {
    const ended = { reason: 'SESSION_CANCELLED', at: '2026-12-13T08:47:00.000Z', byMe: true };
    const app = renderApp('/', {
      joinLinkStored: JSON.stringify({ token: null, appTried: true, entered: null, endingByMe: true, ended }),
      handlers: { ClassroomMe: () => meAnswer(null, 'SESSION_ENDED') },
    });
    await screen.findByTestId('join-ended');
    expect(app.joinLink.getSnapshot().ended).toEqual(ended);
  });
});
