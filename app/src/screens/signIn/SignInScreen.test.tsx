import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { HostCommandError } from '../../lib/shell/hostBridge';
import { deferred } from '../../testing/deferred';
import {
  DEMO_SCHOOL,
  NETWORK_DOWN,
  VIEWER,
  device,
  deviceLimit,
  loginResult,
  meAnswer,
  mutationAnswer,
  refusal,
  schoolAnswer,
  type GraphQLAnswer,
  type OperationHandler,
} from '../../testing/fakeSchoolServer';
import { renderApp, type RenderAppOptions } from '../../testing/renderApp';

afterEach(cleanup);

const text = (testId: string) => screen.getByTestId(testId).textContent;
const input = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;
const type = (testId: string, value: string) => fireEvent.change(input(testId), { target: { value } });

const RECENT_DEMO = { code: 'demo', name: DEMO_SCHOOL.name, logoUrl: DEMO_SCHOOL.logoUrl };

/** The sign-in screen at the account step for the demo school, nobody signed in. */
async function atLoginStep(login: OperationHandler, options: RenderAppOptions = {}) {
  const app = renderApp('/dang-nhap', {
    rememberedCode: 'demo',
    recent: [RECENT_DEMO],
    ...options,
    handlers: {
      ClassroomMe: () => meAnswer(null),
      ClassroomSchoolByCode: () => schoolAnswer(DEMO_SCHOOL),
      ClassroomLogin: login,
      ...options.handlers,
    },
  });
  await screen.findByTestId('login-step');
  return app;
}

function fillAndSubmit(username = ' GV.Lan ', password = 'Lop4A-Norvanta') {
  type('username-input', username);
  type('password-input', password);
  fireEvent.click(screen.getByTestId('submit-button'));
}

const answerLogin = (result: ReturnType<typeof loginResult>): OperationHandler => () =>
  mutationAnswer('login', result);

describe('the school step', () => {
  it('looks the exact code up 700 ms after typing and goes on only once it is found', async () => {
    const answer = deferred<GraphQLAnswer>();
    const app = renderApp('/dang-nhap', {
      handlers: { ClassroomMe: () => meAnswer(null), ClassroomSchoolByCode: () => answer.promise },
    });
    await screen.findByTestId('school-step');
    expect(text('code-status')).toBe('Gõ xong là hệ thống tự tìm trường.');
    expect(document.activeElement).toBe(input('code-input'));

    type('code-input', 'Dem');
    type('code-input', 'Demo ');
    expect(text('code-status')).toBe('Đang tìm trường…');
    expect(screen.getByTestId('next-button')).toHaveProperty('disabled', true);
    act(() => app.timers.advance(699));
    expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(0);
    act(() => app.timers.advance(1));
    await waitFor(() => expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(1));
    expect(app.server.sentOf('ClassroomSchoolByCode')[0]?.variables).toEqual({ code: 'demo' });
    // Pressing "Tiếp" before the answer does nothing.
    fireEvent.submit(screen.getByTestId('school-step'));
    expect(screen.getByTestId('next-button')).toHaveProperty('disabled', true);

    answer.resolve(schoolAnswer(DEMO_SCHOOL));
    await screen.findByTestId('school-card');
    expect(text('school-card')).toContain('Trường Tiểu học Norvanta');
    expect(text('school-card')).toContain('Đúng trường của bạn? Bấm Tiếp.');
    expect(screen.getByTestId('next-button')).toHaveProperty('disabled', false);

    fireEvent.click(screen.getByTestId('next-button'));
    await screen.findByTestId('login-step');
    expect(text('school-banner')).toContain('Không phải Trường Tiểu học Norvanta? Đổi trường');
    await waitFor(() => expect(document.activeElement).toBe(input('username-input')));
  });

  it.each([
    ['missing', schoolAnswer(null), 'Không có trường nào mang mã này. Xem lại phiếu đăng nhập.', true, 'bad'],
    ['offline', NETWORK_DOWN, 'Chưa kiểm được mã trường — kiểm tra mạng. Bạn vẫn bấm Tiếp được.', false, 'offline'],
    [
      'server failure',
      refusal('INTERNAL', 'boom'),
      'Chưa kiểm được mã trường vì hệ thống đang gặp sự cố. Bạn vẫn bấm Tiếp được.',
      false,
      'server',
    ],
  ] as const)('words a %s lookup', async (_what, answer, status, disabled, state) => {
    const app = renderApp('/dang-nhap', {
      handlers: { ClassroomMe: () => meAnswer(null), ClassroomSchoolByCode: () => answer },
    });
    await screen.findByTestId('school-step');
    type('code-input', 'truong-x');
    act(() => app.timers.advance(700));
    await waitFor(() => expect(text('code-status')).toBe(status));
    expect(screen.getByTestId('code-status').dataset.state).toBe(state);
    expect(input('code-input').getAttribute('aria-invalid')).toBe(String(state === 'bad'));
    expect(screen.getByTestId('next-button')).toHaveProperty('disabled', disabled);
  });

  it('tells a code outside the syntax at once and never sends it', async () => {
    const app = renderApp('/dang-nhap', { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('school-step');
    type('code-input', 'trường');
    act(() => app.timers.advance(700));
    expect(text('code-status')).toBe('Không có trường nào mang mã này. Xem lại phiếu đăng nhập.');
    expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(0);
  });

  it('keeps an offline lookup usable after leaving the field and retries when back online', async () => {
    let online = false;
    const app = renderApp('/dang-nhap', {
      handlers: {
        ClassroomMe: () => meAnswer(null),
        ClassroomSchoolByCode: () => (online ? schoolAnswer(DEMO_SCHOOL) : NETWORK_DOWN),
      },
    });
    await screen.findByTestId('school-step');
    type('code-input', 'demo');
    act(() => app.timers.advance(700));
    await waitFor(() => expect(screen.getByTestId('code-status').dataset.state).toBe('offline'));

    fireEvent.blur(input('code-input'));
    await waitFor(() => expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(2));
    expect(screen.getByTestId('code-status').dataset.state).toBe('offline');
    expect(screen.getByTestId('next-button')).toHaveProperty('disabled', false);

    online = true;
    act(() => app.goOnline());
    await screen.findByTestId('school-card');
    expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(3);
  });

  it('goes straight to the account step from a recent school', async () => {
    const app = renderApp('/dang-nhap', {
      recent: [RECENT_DEMO, { code: 'th-a', name: 'Trường A', logoUrl: null }],
      handlers: { ClassroomMe: () => meAnswer(null) },
    });
    await screen.findByTestId('school-step');
    const buttons = screen.getAllByTestId('recent-school');
    expect(buttons.map((button) => button.dataset.code)).toEqual(['demo', 'th-a']);
    fireEvent.click(buttons[0]!);
    await screen.findByTestId('login-step');
    expect(text('school-banner')).toContain('Trường Tiểu học Norvanta');
    expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(0);
  });
});

describe('the account step', () => {
  it('opens with a remembered code; "Đổi trường" goes back with the code editable', async () => {
    await atLoginStep(answerLogin(loginResult('OK')));
    fireEvent.click(screen.getByTestId('change-school'));
    await screen.findByTestId('school-step');
    expect(input('code-input').value).toBe('demo');
    await waitFor(() => expect(document.activeElement).toBe(input('code-input')));
    type('code-input', 'demo-2');
    expect(input('code-input').value).toBe('demo-2');
  });

  it('goes back to the school step when the remembered code turns out to have no school', async () => {
    const app = renderApp('/dang-nhap', {
      rememberedCode: 'gone',
      handlers: { ClassroomMe: () => meAnswer(null), ClassroomSchoolByCode: () => schoolAnswer(null) },
    });
    await screen.findByTestId('school-step');
    expect(app.server.sentOf('ClassroomSchoolByCode')[0]?.variables).toEqual({ code: 'gone' });
    expect(text('code-status')).toBe('Không có trường nào mang mã này. Xem lại phiếu đăng nhập.');
    await waitFor(() => expect(document.activeElement).toBe(input('code-input')));
  });

  it.each([
    ['the user name', '  ', 'secret', 'username', 'Gõ tên đăng nhập in trên phiếu.'],
    ['the password', 'gv.lan', '', 'password', 'Gõ mật khẩu in trên phiếu.'],
  ])('marks an empty field: %s', async (_what, username, password, field, message) => {
    const app = await atLoginStep(answerLogin(loginResult('OK')));
    fillAndSubmit(username, password);
    await waitFor(() => expect(text(`${field}-error`)).toBe(message));
    const fieldInput = input(`${field}-input`);
    expect(fieldInput.getAttribute('aria-invalid')).toBe('true');
    expect(fieldInput.getAttribute('aria-describedby')).toBe(`signin-${field}-error`);
    expect(document.activeElement).toBe(fieldInput);
    expect(app.server.sentOf('ClassroomLogin')).toHaveLength(0);
  });

  it.each([
    [
      'INVALID_CREDENTIALS',
      loginResult('INVALID_CREDENTIALS', { message: 'ignored' }),
      'Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.',
      'Nếu đã đổi mật khẩu, gõ mật khẩu bạn tự đặt. Chữ bạn đã gõ vẫn còn — bấm biểu tượng mắt để xem mật khẩu vừa gõ.',
    ],
    ['RATE_LIMITED', loginResult('RATE_LIMITED'), 'Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.', ''],
    [
      'STUDENT_USE_APP',
      loginResult('STUDENT_USE_APP'),
      'Đây là tài khoản học sinh',
      'Học sinh vào lớp bằng ứng dụng Norvanta dành cho học sinh.',
    ],
    [
      'APP_STUDENTS_ONLY',
      loginResult('APP_STUDENTS_ONLY'),
      'Trang này chỉ dành cho học sinh',
      'Giáo viên, trợ giảng và phụ huynh đăng nhập bằng ứng dụng Norvanta Teacher.',
    ],
    [
      'another status with a message',
      loginResult('NOT_CONSOLE_ACCOUNT', { message: ' Tài khoản này không dùng ở đây. ' }),
      'Tài khoản này không dùng ở đây.',
      '',
    ],
    [
      'another status without a message',
      loginResult('NOT_CONSOLE_ACCOUNT'),
      'Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.',
      'Nếu đã đổi mật khẩu',
    ],
  ])('answers %s with its alert and keeps what was typed', async (_what, result, title, detail) => {
    await atLoginStep(answerLogin(result));
    fillAndSubmit();
    const alert = await screen.findByTestId('signin-alert');
    expect(alert.querySelector('.banner__title')?.textContent).toBe(title);
    expect(alert.querySelector('.banner__text')?.textContent ?? '').toContain(detail);
    expect(input('username-input').value).toBe(' GV.Lan ');
    expect(input('password-input').value).toBe('Lop4A-Norvanta');
    expect(screen.queryByTestId('signin-alert-retry')).toBeNull();
  });

  it('flags and focuses the password after refused credentials', async () => {
    await atLoginStep(answerLogin(loginResult('INVALID_CREDENTIALS')));
    fillAndSubmit();
    await screen.findByTestId('signin-alert');
    await waitFor(() => expect(document.activeElement).toBe(input('password-input')));
    expect(input('password-input').getAttribute('aria-invalid')).toBe('true');
    expect(input('password-input').getAttribute('aria-describedby')).toBe('signin-alert');
    // The eye shows what was typed.
    fireEvent.click(screen.getByTestId('password-toggle'));
    expect(input('password-input').type).toBe('text');
    expect(screen.getByTestId('password-toggle').getAttribute('aria-label')).toBe('Ẩn mật khẩu');
  });

  it.each<[string, GraphQLAnswer, string, string]>([
    ['a network failure', NETWORK_DOWN, 'Chưa kết nối được — kiểm tra mạng rồi bấm Thử lại.', 'Chữ bạn đã gõ vẫn còn nguyên.'],
    ['a rate-limit refusal', refusal('RATE_LIMITED', 'Quá nhiều'), 'Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.', ''],
    [
      'an unknown device',
      refusal('BAD_REQUEST', 'Thiếu khoá', { reason: 'DEVICE_KEY_MISSING' }),
      'Chưa đăng nhập được ở trang này.',
      'Địa chỉ đang mở không phải trang lớp học của trường. Mở đường dẫn lớp học trường đã gửi rồi đăng nhập lại.',
    ],
    ['another refusal', refusal('FORBIDDEN', 'Trường đang tạm khoá đăng nhập.'), 'Trường đang tạm khoá đăng nhập.', ''],
    [
      'a server failure',
      refusal('INTERNAL', 'stack trace'),
      'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
      '',
    ],
    [
      'an empty answer',
      { data: { login: null } },
      'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
      '',
    ],
  ])('words %s', async (what, answer, title, detail) => {
    await atLoginStep(() => answer);
    fillAndSubmit();
    const alert = await screen.findByTestId('signin-alert');
    expect(alert.querySelector('.banner__title')?.textContent).toBe(title);
    expect(alert.querySelector('.banner__text')?.textContent ?? '').toBe(detail);
    expect(screen.queryByTestId('signin-alert-retry') !== null).toBe(what === 'a network failure');
    expect(input('password-input').value).toBe('Lop4A-Norvanta');
  });

  it('words a failure of the host with its own message (the keyring\'s), not as the network', async () => {
    const keyring = 'The name org.freedesktop.secrets was not provided by any .service files';
    const app = await atLoginStep(answerLogin(loginResult('OK')));
    app.services.deviceInfo = () => Promise.reject(new HostCommandError('device_info', keyring));
    fillAndSubmit();
    const alert = await screen.findByTestId('signin-alert');
    expect(alert.querySelector('.banner__title')?.textContent).toBe(
      'Máy này chưa giữ được thông tin đăng nhập — kho mật khẩu của máy báo:',
    );
    expect(alert.querySelector('.banner__text')?.textContent).toBe(keyring);
    expect(alert.textContent).not.toContain('kiểm tra mạng');
    expect(input('password-input').value).toBe('Lop4A-Norvanta');
  });

  it('sends again from the retry button of a network failure', async () => {
    let calls = 0;
    const app = await atLoginStep(() => (++calls === 1 ? NETWORK_DOWN : mutationAnswer('login', loginResult('RATE_LIMITED'))));
    fillAndSubmit();
    fireEvent.click(await screen.findByTestId('signin-alert-retry'));
    await waitFor(() => expect(text('signin-alert')).toContain('Đã thử quá nhiều lần'));
    expect(app.server.sentOf('ClassroomLogin')).toHaveLength(2);
  });

  it('sends once for a double submit and shows that it is sending', async () => {
    const answer = deferred<GraphQLAnswer>();
    const app = await atLoginStep(() => answer.promise);
    type('username-input', 'gv.lan');
    type('password-input', 'x');
    const form = screen.getByTestId('login-step');
    fireEvent.submit(form);
    fireEvent.submit(form);
    await waitFor(() => expect(text('submit-button')).toBe('Đang đăng nhập…'));
    expect(app.server.sentOf('ClassroomLogin')).toHaveLength(1);
    answer.resolve(mutationAnswer('login', loginResult('RATE_LIMITED')));
    await waitFor(() => expect(text('submit-button')).toBe('Đăng nhập'));
  });
});

describe('signing in', () => {
  /** Signs in from an empty screen: code, lookup, "Tiếp", the account. */
  async function signInFromScratch(login: OperationHandler) {
    let signedIn = false;
    const app = renderApp('/dang-nhap', {
      handlers: {
        ClassroomMe: () => meAnswer(signedIn ? VIEWER : null),
        ClassroomSchoolByCode: () => schoolAnswer(DEMO_SCHOOL),
        ClassroomLogin: async (variables) => {
          const answer = await login(variables);
          signedIn = answer !== NETWORK_DOWN && JSON.stringify(answer).includes('"OK"');
          return answer;
        },
      },
    });
    await screen.findByTestId('school-step');
    type('code-input', 'Demo');
    act(() => app.timers.advance(700));
    fireEvent.click(await screen.findByTestId('next-button').then(async (button) => {
      await waitFor(() => expect(button).toHaveProperty('disabled', false));
      return button;
    }));
    await screen.findByTestId('login-step');
    fillAndSubmit();
    return app;
  }

  it('enters with OK: stores the token, remembers the school and opens home', async () => {
    const app = await signInFromScratch(() =>
      mutationAnswer('login', loginResult('OK', { sessionToken: 'tok-1', viewer: VIEWER })),
    );
    await screen.findByTestId('my-day');
    expect(app.path()).toBe('/');
    expect(text('viewer-name')).toBe('Nguyễn Thị Lan');
    expect(app.server.sentOf('ClassroomLogin')[0]?.variables).toEqual({
      input: {
        username: 'gv.lan',
        password: 'Lop4A-Norvanta',
        surface: 'CLASSROOM',
        client: 'WEB',
        device: { label: 'Máy thử', platform: 'WINDOWS' },
        schoolCode: 'demo',
      },
    });
    expect(app.tokens).toEqual(['tok-1']);
    expect(app.remembered().code).toBe('demo');
    expect(app.remembered().recent).toEqual([RECENT_DEMO]);
    // The session is read again from the server after entering, not from the old cache.
    expect(app.server.sentOf('ClassroomMe').length).toBeGreaterThanOrEqual(2);
    expect(app.store.getSnapshot()).toMatchObject({ pending: null, deviceLimit: null, draftUsername: '' });
  });

  it('goes to the first password with PASSWORD_CHANGE_REQUIRED', async () => {
    const app = await signInFromScratch(() =>
      mutationAnswer(
        'login',
        loginResult('PASSWORD_CHANGE_REQUIRED', {
          passwordChangeTicket: 'ticket-pw',
          pendingAccount: { fullName: 'Trần Văn Minh', givenName: 'Minh', kind: 'TEACHER' },
        }),
      ),
    );
    await screen.findByTestId('first-password-screen');
    expect(app.path()).toBe('/doi-mat-khau');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Chào Minh!');
    expect(app.store.getSnapshot()).toMatchObject({
      pending: { ticket: 'ticket-pw', fullName: 'Trần Văn Minh', kind: 'TEACHER', slipPassword: 'Lop4A-Norvanta', username: 'gv.lan' },
      draftUsername: 'gv.lan',
      schoolName: 'Trường Tiểu học Norvanta',
    });
    expect(app.remembered().code).toBe('demo');
    expect(app.tokens).toEqual([]);
  });

  it('goes to the device choice with DEVICE_LIMIT_REACHED', async () => {
    const limit = deviceLimit([device('0190aaaa-0000-7000-8000-00000000000b', 'Chrome trên Windows', null)]);
    const app = await signInFromScratch(() =>
      mutationAnswer('login', loginResult('DEVICE_LIMIT_REACHED', { deviceLimit: limit })),
    );
    await screen.findByTestId('device-limit-screen');
    expect(app.path()).toBe('/thiet-bi');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Tài khoản của bạn đang mở trên 1 máy khác');
    expect(app.store.getSnapshot().draftUsername).toBe('gv.lan');
  });
});

describe('the signed-out banner', () => {
  it.each([
    ['the stored note', { signedOutNote: 'USER_CHOICE|1' }, null, 'Máy này đã bị đăng xuất vì tài khoản vừa đăng nhập ở máy khác', 'status'],
    ['the reason read with the session', {}, 'PASSWORD_RESET', 'Máy này đã bị đăng xuất vì mật khẩu vừa được đặt lại — đăng nhập bằng mật khẩu mới trên phiếu', 'status'],
    ['a locked account, as a warning', {}, 'LOCKED', 'Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại.', 'alert'],
  ] as const)('explains %s', async (_what, options, reason, sentence, role) => {
    await atLoginStep(answerLogin(loginResult('OK')), { ...options, handlers: { ClassroomMe: () => meAnswer(null, reason) } });
    const banner = screen.getByTestId('signed-out-banner');
    expect(banner.textContent).toBe(sentence);
    expect(banner.getAttribute('role')).toBe(role);
  });

  it('is gone for good after a new sign-in attempt, also on a later return', async () => {
    const app = await atLoginStep(answerLogin(loginResult('INVALID_CREDENTIALS')), {
      handlers: { ClassroomMe: () => meAnswer(null, 'PASSWORD_RESET') },
    });
    expect(screen.getByTestId('signed-out-banner')).toBeTruthy();
    fillAndSubmit();
    await screen.findByTestId('signin-alert');
    expect(screen.queryByTestId('signed-out-banner')).toBeNull();
    expect(app.remembered().note).toBeNull();

    // Leave for another screen and come back: the session read is served from the cache,
    // which no longer carries the old reason.
    act(() => app.store.setDeviceLimit(deviceLimit([])));
    await act(() => app.router.navigate({ to: '/thiet-bi' }));
    fireEvent.click(await screen.findByTestId('device-back-button'));
    await screen.findByTestId('login-step');
    expect(app.path()).toBe('/dang-nhap');
    expect(screen.queryByTestId('signin-alert')).toBeNull();
    expect(screen.queryByTestId('signed-out-banner')).toBeNull();
  });

  it('gives way to the device-choice notice', async () => {
    const app = await atLoginStep(answerLogin(loginResult('OK')), { signedOutNote: 'EXPIRED|1' });
    act(() => app.store.setNotice('deviceExpired'));
    expect(text('signin-notice')).toBe('Đã hết 5 phút để chọn máy đăng xuất — đăng nhập lại để chọn lại.');
    expect(screen.queryByTestId('signed-out-banner')).toBeNull();
  });
});

describe('in a browser at a school\'s own address', () => {
  it('takes the school from the address and offers no change of school', async () => {
    const app = renderApp('/dang-nhap', {
      isHost: false,
      hostSchoolCode: 'demo',
      rememberedCode: 'other',
      handlers: {
        ClassroomMe: () => meAnswer(null),
        ClassroomSchoolByHost: () => ({ data: { schoolByHost: DEMO_SCHOOL } }),
      },
    });
    await screen.findByTestId('login-step');
    await waitFor(() => expect(text('school-banner')).toBe('Trường Tiểu học Norvanta'));
    expect(screen.queryByTestId('change-school')).toBeNull();
    expect(app.server.sentOf('ClassroomSchoolByCode')).toHaveLength(0);
  });

  it('says so when the address is not a school\'s', async () => {
    renderApp('/dang-nhap', {
      isHost: false,
      hostSchoolCode: 'nowhere',
      handlers: {
        ClassroomMe: () => meAnswer(null),
        ClassroomSchoolByHost: () => ({ data: { schoolByHost: null } }),
      },
    });
    await waitFor(() =>
      expect(text('signin-alert')).toBe(
        'Địa chỉ đang mở chưa gắn với trường nào. Mở đường dẫn lớp học nhà trường đã gửi rồi đăng nhập.',
      ),
    );
    expect(screen.getByTestId('login-step')).toBeTruthy();
  });
});
