import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  NETWORK_DOWN,
  VIEWER,
  meAnswer,
  refusal,
  type GraphQLAnswer,
} from '../../testing/fakeSchoolServer';
import { renderApp } from '../../testing/renderApp';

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
    ['/', 'home-screen'],
    ['/dang-nhap', 'home-screen'],
    ['/doi-mat-khau', 'home-screen'],
    ['/thiet-bi', 'home-screen'],
    ['/index.html', 'home-screen'],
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
      prepare: (store) => store.setReturnTo('/lop/3a?tab=bang'),
      handlers: { ClassroomMe: () => meAnswer(VIEWER) },
    });
    await screen.findByTestId('screen-pending');
    expect(app.router.state.location.href).toBe('/lop/3a?tab=bang');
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
    await screen.findByTestId('home-screen');
  });

  it('shows the not-found page for an unknown address', async () => {
    renderApp('/khong-co', { handlers: { ClassroomMe: () => meAnswer(null) } });
    const page = await screen.findByTestId('not-found');
    expect(page.textContent).toContain('Không tìm thấy trang này');
    expect(page.textContent).toContain('Về Lớp của tôi');
  });
});
