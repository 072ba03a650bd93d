import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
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

const PHONE = device('0190aaaa-0000-7000-8000-0000000000b1', 'Chrome trên Android', '2026-12-13T11:20:00Z');
const LAPTOP = device('0190aaaa-0000-7000-8000-0000000000b2', 'Edge trên Windows', '2026-12-12T09:05:00Z');
const TABLET = device('0190aaaa-0000-7000-8000-0000000000b3', 'Safari trên iPad', '2026-12-13T11:50:00Z');

const text = (testId: string) => screen.getByTestId(testId).textContent;
const rows = () => screen.getAllByTestId('device-row');
const radio = (row: HTMLElement) => within(row).getByRole('radio') as HTMLInputElement;
const resolveAnswer = (result: ReturnType<typeof loginResult>): GraphQLAnswer =>
  mutationAnswer('resolveDeviceLimit', result);

async function openScreen(resolve: OperationHandler) {
  let signedIn = false;
  const app = renderApp('/thiet-bi', {
    rememberedCode: 'demo',
    recent: [{ code: 'demo', name: 'Trường Tiểu học Norvanta', logoUrl: null }],
    signedOutNote: 'USER_CHOICE|1',
    prepare: (store) => {
      store.setDeviceLimit(deviceLimit([PHONE, LAPTOP]));
      store.setDraftUsername('gv.lan');
    },
    handlers: {
      ClassroomMe: () => meAnswer(signedIn ? VIEWER : null),
      ClassroomResolveDeviceLimit: async (variables) => {
        const answer = await resolve(variables);
        signedIn = JSON.stringify(answer).includes('"OK"');
        return answer;
      },
    },
  });
  await screen.findByTestId('device-limit-screen');
  return app;
}

describe('DeviceLimitScreen', () => {
  it('is only for a sign-in that hit the device limit', async () => {
    const app = renderApp('/thiet-bi', { handlers: { ClassroomMe: () => meAnswer(null) } });
    await screen.findByTestId('signin-screen');
    expect(app.path()).toBe('/dang-nhap');
  });

  it('lists the device in hand apart and the others to choose from, none chosen', async () => {
    await openScreen(() => resolveAnswer(loginResult('OK')));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Tài khoản của bạn đang mở trên 2 máy khác');
    expect(text('device-max')).toBe('Tối đa 2 máy cùng lúc');
    expect(text('current-device')).toContain('Máy bạn đang cầm');
    expect(text('current-device')).toContain('Máy thử');
    expect(rows().map((row) => row.dataset.deviceId)).toEqual([PHONE.id, LAPTOP.id]);
    expect(rows()[0]?.textContent).toContain('Dùng lần cuối 18:20 hôm nay');
    expect(rows()[1]?.textContent).toContain('Dùng lần cuối 16:05 hôm qua');
    expect(rows().some((row) => radio(row).checked)).toBe(false);
  });

  it('asks for a choice first and focuses the first device', async () => {
    const app = await openScreen(() => resolveAnswer(loginResult('OK')));
    fireEvent.click(screen.getByTestId('sign-out-device-button'));
    expect(text('devices-pick')).toBe('Chọn một máy ở trên trước.');
    await waitFor(() => expect(document.activeElement).toBe(radio(rows()[0]!)));
    expect(app.server.sentOf('ClassroomResolveDeviceLimit')).toHaveLength(0);
  });

  it('signs the chosen device out and enters', async () => {
    const answer = deferred<GraphQLAnswer>();
    const app = await openScreen(() => answer.promise);
    fireEvent.click(radio(rows()[1]!));
    fireEvent.click(screen.getByTestId('sign-out-device-button'));
    fireEvent.click(screen.getByTestId('sign-out-device-button'));
    await waitFor(() => expect(rows()[1]?.textContent).toContain('Đang đăng xuất máy này…'));
    expect(rows()[0]?.textContent).not.toContain('Đang đăng xuất máy này…');
    expect(app.server.sentOf('ClassroomResolveDeviceLimit').map((op) => op.variables)).toEqual([
      { ticket: 'ticket-device', deviceId: LAPTOP.id },
    ]);

    answer.resolve(resolveAnswer(loginResult('OK', { sessionToken: 'tok-3', viewer: VIEWER })));
    await screen.findByTestId('my-day');
    expect(app.tokens).toEqual(['tok-3']);
    expect(app.store.getSnapshot()).toMatchObject({ deviceLimit: null, draftUsername: '' });
  });

  it('shows a changed list again with no choice when another device slipped in', async () => {
    await openScreen(() =>
      resolveAnswer(loginResult('DEVICE_LIMIT_REACHED', { deviceLimit: deviceLimit([TABLET, PHONE, LAPTOP], 3) })),
    );
    fireEvent.click(radio(rows()[0]!));
    fireEvent.click(screen.getByTestId('sign-out-device-button'));
    await waitFor(() => expect(text('devices-changed')).toBe('Danh sách máy vừa thay đổi — chọn lại một máy.'));
    expect(rows().map((row) => row.dataset.deviceId)).toEqual([TABLET.id, PHONE.id, LAPTOP.id]);
    expect(rows().some((row) => radio(row).checked)).toBe(false);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Tài khoản của bạn đang mở trên 3 máy khác');
  });

  it('sends the user back to sign-in with the 5-minute notice when the ticket expired', async () => {
    const app = await openScreen(() => resolveAnswer(loginResult('TICKET_EXPIRED')));
    fireEvent.click(radio(rows()[0]!));
    fireEvent.click(screen.getByTestId('sign-out-device-button'));
    await screen.findByTestId('login-step');
    expect(app.path()).toBe('/dang-nhap');
    expect(text('signin-notice')).toBe('Đã hết 5 phút để chọn máy đăng xuất — đăng nhập lại để chọn lại.');
    expect(screen.queryByTestId('signed-out-banner')).toBeNull();
    expect((screen.getByTestId('username-input') as HTMLInputElement).value).toBe('gv.lan');
    expect(text('school-banner')).toContain('Trường Tiểu học Norvanta');
  });

  it.each([
    ['a network failure', () => NETWORK_DOWN],
    ['a refusal', () => refusal('FORBIDDEN', 'Không được')],
    ['another answer', () => resolveAnswer(loginResult('INVALID_CREDENTIALS'))],
  ] as [string, OperationHandler][])('keeps the choice after %s', async (_what, answer) => {
    const app = await openScreen(answer);
    fireEvent.click(radio(rows()[1]!));
    fireEvent.click(screen.getByTestId('sign-out-device-button'));
    const failed = await screen.findByTestId('devices-failed');
    expect(failed.textContent).toBe(
      'Chưa đăng xuất được máy đó. Kiểm tra mạng rồi thử lại.' +
        'Máy bạn chọn vẫn được giữ. Bấm “Đăng xuất máy đã chọn và tiếp tục” lần nữa.',
    );
    expect(radio(rows()[1]!).checked).toBe(true);
    expect(app.path()).toBe('/thiet-bi');
  });

  it('goes back to sign-in without changing any session', async () => {
    const app = await openScreen(() => resolveAnswer(loginResult('OK')));
    fireEvent.click(screen.getByTestId('device-back-button'));
    await screen.findByTestId('login-step');
    expect(app.store.getSnapshot().deviceLimit).toBeNull();
    expect(app.server.sentOf('ClassroomResolveDeviceLimit')).toHaveLength(0);
    expect(app.tokens).toEqual([]);
  });
});
