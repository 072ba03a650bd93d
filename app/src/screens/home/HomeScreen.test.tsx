import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../testing/deferred';
import { NETWORK_DOWN, VIEWER, meAnswer, type GraphQLAnswer } from '../../testing/fakeSchoolServer';
import { renderApp } from '../../testing/renderApp';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('HomeScreen', () => {
  it('greets the teacher and shows a one-time banner once', async () => {
    const app = renderApp('/', {
      prepare: (store) => store.setFlash({ kind: 'success', title: 's18.flash.pwSaved' }),
      handlers: { ClassroomMe: () => meAnswer(VIEWER) },
    });
    await screen.findByTestId('home-screen');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Chào Lan!');
    expect(screen.getByTestId('app-header').textContent).toContain('Norvanta');
    expect(screen.getByTestId('home-flash').textContent).toBe('Đã lưu mật khẩu mới — nhớ ghi vào sổ.');
    expect(app.store.getSnapshot().flash).toBeNull();
  });

  it.each<[string, GraphQLAnswer]>([
    ['the server takes it', { data: { logout: true } }],
    ['the device is offline', NETWORK_DOWN],
  ])('signs out when %s', async (_what, answer) => {
    // An unanswered sign-out is noted on the console.
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const logout = deferred<GraphQLAnswer>();
    let signedIn = true;
    const app = renderApp('/', {
      token: 'tok-1',
      prepare: (store) => store.setDraftUsername('gv.lan'),
      handlers: {
        ClassroomMe: () => meAnswer(signedIn ? VIEWER : null),
        ClassroomLogout: () => logout.promise,
      },
    });
    await screen.findByTestId('home-screen');
    fireEvent.click(screen.getByTestId('logout-button'));
    fireEvent.click(screen.getByTestId('logout-button'));
    await waitFor(() => expect(screen.getByTestId('logout-button').textContent).toBe('Đang đăng xuất…'));
    expect(app.server.sentOf('ClassroomLogout')).toHaveLength(1);

    signedIn = false;
    logout.resolve(answer);
    await screen.findByTestId('signin-screen');
    expect(app.path()).toBe('/dang-nhap');
    expect(app.tokens).toEqual([null]);
    expect(app.store.getSnapshot()).toMatchObject({ draftUsername: '', signedOut: null });
    // The cache was emptied: sign-in read the session from the server again.
    expect(app.server.sentOf('ClassroomMe')).toHaveLength(2);
    expect(screen.queryByTestId('signed-out-banner')).toBeNull();
  });
});
