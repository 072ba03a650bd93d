import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PendingFirstPassword } from '../../app/signIn';
import { deferred } from '../../testing/deferred';
import {
  NETWORK_DOWN,
  VIEWER,
  device,
  deviceLimit,
  loginResult,
  meAnswer,
  mutationAnswer,
  refusal,
  type GraphQLAnswer,
  type OperationHandler,
} from '../../testing/fakeSchoolServer';
import { renderApp } from '../../testing/renderApp';

afterEach(cleanup);

const PENDING: PendingFirstPassword = {
  ticket: 'ticket-pw',
  fullName: 'Trần Văn Minh',
  kind: 'TEACHER',
  slipPassword: 'phieu-2026',
  username: 'tg.minh',
};

const text = (testId: string) => screen.getByTestId(testId).textContent;
const input = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;
const type = (testId: string, value: string) => fireEvent.change(input(testId), { target: { value } });

async function openScreen(complete: OperationHandler, signedInAfter = false) {
  let signedIn = false;
  const app = renderApp('/doi-mat-khau', {
    rememberedCode: 'demo',
    prepare: (store) => {
      store.setPending(PENDING);
      store.setDraftUsername('tg.minh');
      store.setSchool('Trường Tiểu học Norvanta', null);
    },
    handlers: {
      ClassroomMe: () => meAnswer(signedIn ? VIEWER : null),
      ClassroomCompleteFirstPassword: async (variables) => {
        const answer = await complete(variables);
        signedIn = signedInAfter;
        return answer;
      },
    },
  });
  await screen.findByTestId('first-password-form');
  return app;
}

function save(password: string, confirm = password) {
  type('new-password-input', password);
  type('confirm-input', confirm);
  fireEvent.click(screen.getByTestId('save-button'));
}

const GOOD = 'Hoctot2026X';

describe('FirstPasswordScreen', () => {
  it('is only for a sign-in that must set its password', async () => {
    const app = renderApp('/doi-mat-khau', { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(app.path()).toBe('/dang-nhap');
  });

  it('greets by the given name and checks the rules while typing', async () => {
    await openScreen(() => mutationAnswer('completeFirstPasswordChange', loginResult('OK')));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Chào Minh!');
    expect(text('school-banner')).toBe('Trường Tiểu học Norvanta');
    const met = () =>
      ['length', 'mix', 'name', 'slip'].map((rule) => screen.getByTestId(`rule-${rule}`).dataset.met);
    expect(text('rule-name')).toContain('Không chứa họ “Trần” hay tên “Minh”');

    type('new-password-input', 'minh');
    expect(met()).toEqual(['false', 'false', 'false', 'true']);
    expect(text('rule-length')).toContain('Chưa đạt');
    type('new-password-input', 'phieu-2026');
    expect(met()).toEqual(['true', 'false', 'true', 'false']);
    type('new-password-input', GOOD);
    expect(met()).toEqual(['true', 'true', 'true', 'true']);
    expect(text('rule-length')).toContain('Đạt');
  });

  it.each([
    ['a failed rule', 'Minh2026abcX', 'Minh2026abcX', 'new-password', 'Mật khẩu đang chứa họ hoặc tên của bạn — bỏ phần đó rồi bấm Lưu lại.'],
    ['the first failed rule', 'abc', 'abc', 'new-password', 'Cần ít nhất 10 ký tự — gõ thêm rồi bấm Lưu lại.'],
    ['an empty second field', GOOD, '', 'confirm', 'Gõ lại mật khẩu mới vào ô này.'],
    ['two different fields', GOOD, `${GOOD}!`, 'confirm', 'Hai ô chưa giống nhau. Bấm biểu tượng mắt để xem lại chữ bạn đã gõ.'],
  ])('stops at %s before sending', async (_what, password, confirm, field, message) => {
    const app = await openScreen(() => mutationAnswer('completeFirstPasswordChange', loginResult('OK')));
    save(password, confirm);
    await waitFor(() => expect(text(`${field === 'new-password' ? 'new-password' : 'confirm'}-error`)).toBe(message));
    const fieldInput = input(field === 'new-password' ? 'new-password-input' : 'confirm-input');
    await waitFor(() => expect(document.activeElement).toBe(fieldInput));
    expect(fieldInput.getAttribute('aria-invalid')).toBe('true');
    expect(app.server.sentOf('ClassroomCompleteFirstPassword')).toHaveLength(0);
  });

  it('enters with OK and leaves the saved-password banner for home', async () => {
    const app = await openScreen(
      () => mutationAnswer('completeFirstPasswordChange', loginResult('OK', { sessionToken: 'tok-2', viewer: VIEWER })),
      true,
    );
    save(GOOD);
    await screen.findByTestId('my-day');
    expect(app.server.sentOf('ClassroomCompleteFirstPassword')[0]?.variables).toEqual({
      input: { ticket: 'ticket-pw', newPassword: GOOD },
    });
    expect(app.tokens).toEqual(['tok-2']);
    expect(text('flash')).toContain('Đã lưu mật khẩu mới — nhớ ghi vào sổ.');
    expect(app.store.getSnapshot()).toMatchObject({ pending: null, draftUsername: '', flash: null });
  });

  it('goes to the device choice with DEVICE_LIMIT_REACHED', async () => {
    const limit = deviceLimit([device('dev-2', 'Chrome trên Windows', null)]);
    const app = await openScreen(() =>
      mutationAnswer('completeFirstPasswordChange', loginResult('DEVICE_LIMIT_REACHED', { deviceLimit: limit })),
    );
    save(GOOD);
    await screen.findByTestId('device-limit-screen');
    expect(app.path()).toBe('/thiet-bi');
    expect(app.store.getSnapshot().pending).toBeNull();
  });

  it.each([
    [
      'a refused new password',
      () =>
        mutationAnswer(
          'completeFirstPasswordChange',
          loginResult('INVALID_NEW_PASSWORD', {
            message: 'Mật khẩu chưa hợp lệ.',
            fieldErrors: [{ field: 'newPassword', code: 'name', message: 'Không dùng tên của bạn.' }],
          }),
        ),
      'Không dùng tên của bạn.',
    ],
    [
      'a rate-limit answer',
      () => mutationAnswer('completeFirstPasswordChange', loginResult('RATE_LIMITED', { message: 'Chờ 1 phút.' })),
      'Chờ 1 phút.',
    ],
    ['a rate-limit refusal without message', () => refusal('RATE_LIMITED'), 'Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.'],
  ] as [string, OperationHandler, string][])('shows %s under the field', async (_what, answer, message) => {
    await openScreen(answer);
    save(GOOD);
    await waitFor(() => expect(text('new-password-error')).toBe(message));
    expect(input('new-password-input').value).toBe(GOOD);
  });

  it.each([
    ['an expired ticket', () => mutationAnswer('completeFirstPasswordChange', loginResult('TICKET_EXPIRED'))],
    ['a refusal', () => refusal('FORBIDDEN', 'Phiếu đã dùng')],
  ] as [string, OperationHandler][])('sends the user back to sign-in after %s', async (_what, answer) => {
    const app = await openScreen(answer);
    save(GOOD);
    const expired = await screen.findByTestId('first-password-expired');
    expect(expired.textContent).toBe(
      'Đã hết 5 phút để đặt mật khẩu mới — đăng nhập lại bằng mật khẩu trên phiếu' +
        'Mật khẩu mới chưa được lưu. Đăng nhập lại rồi đặt mật khẩu mới.',
    );
    fireEvent.click(screen.getByTestId('relogin-button'));
    await screen.findByTestId('login-step');
    expect(app.path()).toBe('/dang-nhap');
    expect(input('username-input').value).toBe('tg.minh');
    expect(input('password-input').value).toBe('');
    expect(app.store.getSnapshot()).toMatchObject({ pending: null, notice: null });
  });

  it.each([
    ['network', NETWORK_DOWN, 'Chưa lưu được mật khẩu — kiểm tra mạng rồi bấm “Lưu mật khẩu và tiếp tục”.'],
    ['server', refusal('INTERNAL', 'boom'), 'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.'],
  ] as [string, GraphQLAnswer, string][])('keeps the form after a %s failure', async (_what, answer, title) => {
    await openScreen(() => answer);
    save(GOOD);
    const alert = await screen.findByTestId('first-password-alert');
    expect(alert.querySelector('.banner__title')?.textContent).toBe(title);
    expect(input('new-password-input').value).toBe(GOOD);
    expect(input('confirm-input').value).toBe(GOOD);
  });

  it('saves once for a double submit', async () => {
    const answer = deferred<GraphQLAnswer>();
    const app = await openScreen(() => answer.promise);
    type('new-password-input', GOOD);
    type('confirm-input', GOOD);
    fireEvent.submit(screen.getByTestId('first-password-form'));
    fireEvent.submit(screen.getByTestId('first-password-form'));
    await waitFor(() => expect(text('save-button')).toBe('Đang lưu mật khẩu…'));
    expect(app.server.sentOf('ClassroomCompleteFirstPassword')).toHaveLength(1);
    answer.resolve(refusal('INTERNAL'));
    await screen.findByTestId('first-password-alert');
  });
});
