import {
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createUpdateStore, type UpdateStore } from '../../app/update';
import { initI18n } from '../../i18n/i18n';
import { fakeHostBridge, memoryStore, type CommandHandler } from '../../lib/shell/testing/fakeHostBridge';
import { updaterOf, type UpdateProgress } from '../../lib/shell/updater';
import { manualTimers } from '../../testing/manualTimers';
import { UpdateBanner } from './UpdateBanner';

beforeAll(() => {
  initI18n();
});
afterEach(cleanup);

function renderBanner(path: string, handlers: Record<string, CommandHandler>, isHost = true) {
  const bridge = fakeHostBridge({ update_set_in_room: () => null, ...handlers });
  const updater = updaterOf(bridge);
  const session = memoryStore();
  const store: UpdateStore = createUpdateStore({ updater, session: () => session, timers: manualTimers() });
  const root = createRootRoute({
    component: () => <UpdateBanner store={store} isHost={isHost} setInRoom={updater.setInRoom} />,
  });
  const page = (p: string) => createRoute({ getParentRoute: () => root, path: p, component: () => null });
  const router = createRouter({
    routeTree: root.addChildren([page('/'), page('/lop/$subjectId'), page('/lop/$subjectId/kiem-tra')]),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
  render(<RouterProvider router={router} />);
  return { bridge, store, router };
}

const offer = (version: string, forceUpdate = false) => () => ({
  status: 'UPDATE_AVAILABLE',
  currentVersion: '1.0.0',
  version,
  notes: null,
  forceUpdate,
});

const progress = (p: Partial<UpdateProgress>): UpdateProgress => ({
  phase: 'downloading',
  version: '1.1.0',
  downloaded: 0,
  total: null,
  code: null,
  ...p,
});

describe('UpdateBanner', () => {
  it('offers a release in a banner and follows the download', async () => {
    const { store } = renderBanner('/', { update_check: offer('1.1.0') });
    await act(() => store.check());
    const banner = await screen.findByRole('region', { name: 'Cập nhật ứng dụng' });
    expect(banner.textContent).toContain('Đã có bản 1.1.0');
    expect(banner.textContent).toContain('Cập nhật mất khoảng một phút, ứng dụng sẽ tự mở lại.');
    expect(screen.getByTestId('update-install').textContent).toBe('Cập nhật');
    expect(screen.getByTestId('update-later').textContent).toBe('Để sau');

    act(() => store.applyProgress(progress({ downloaded: 300, total: null })));
    expect(screen.getByTestId('update-title').textContent).toBe('Đang tải bản cập nhật…');
    const bar = screen.getByRole('progressbar', { name: 'Tiến độ cập nhật' });
    expect(bar.getAttribute('aria-valuenow')).toBeNull();

    act(() => store.applyProgress(progress({ downloaded: 2_999, total: 4_000 })));
    expect(screen.getByTestId('update-title').textContent).toBe('Đang tải bản cập nhật… 74%');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('74');
    expect(screen.queryByTestId('update-install')).toBeNull();

    act(() => store.applyProgress(progress({ phase: 'installing' })));
    expect(screen.getByTestId('update-title').textContent).toBe('Đang cài bản 1.1.0…');
    act(() => store.applyProgress(progress({ phase: 'success' })));
    expect(screen.getByTestId('update-title').textContent).toBe('Đã cài xong bản 1.1.0 — ứng dụng đang mở lại…');
  });

  it('words a signature failure apart from other errors, with "Thử lại"', async () => {
    const { store, bridge } = renderBanner('/', {
      update_check: offer('1.1.0'),
      update_install: () => ({ status: 'ERROR', code: 'DOWNLOAD_FAILED' }),
    });
    await act(() => store.check());
    act(() => store.applyProgress(progress({ phase: 'error', code: 'SIGNATURE_INVALID' })));
    expect(screen.getByTestId('update-title').textContent).toBe(
      'Chưa cập nhật được vì bản cập nhật này chưa dùng được. Báo bộ phận hỗ trợ của trường.',
    );
    expect(screen.queryByTestId('update-text')).toBeNull();

    await act(async () => fireEvent.click(screen.getByTestId('update-install')));
    expect(bridge.callsOf('update_install')).toHaveLength(1);
    expect(screen.getByTestId('update-title').textContent).toBe('Chưa cập nhật được');
    expect(screen.getByTestId('update-text').textContent).toBe('Kiểm tra mạng rồi bấm Thử lại.');
    expect(screen.getByTestId('update-install').textContent).toBe('Thử lại');
  });

  it('turns into a blocking dialog without "Để sau" for a mandatory release chosen after "Để sau"', async () => {
    let answer = offer('1.1.0');
    const { store } = renderBanner('/', { update_check: () => answer() });
    await act(() => store.check());
    fireEvent.click(screen.getByTestId('update-later'));
    expect(screen.queryByTestId('update-banner')).toBeNull();

    answer = offer('1.2.0', true);
    await act(() => store.check());
    const dialog = screen.getByRole('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.textContent).toContain('Cần cập nhật lên bản 1.2.0 để tiếp tục dùng');
    expect(dialog.textContent).toContain('Bản đang dùng không còn chạy đúng. Cập nhật xong ứng dụng sẽ tự mở lại.');
    expect(screen.getByTestId('update-scrim').contains(dialog)).toBe(true);
    expect(screen.queryByTestId('update-later')).toBeNull();
    expect(screen.queryByRole('region')).toBeNull();
  });

  it('tells the host about rooms on every route change and draws nothing in a room', async () => {
    const { store, bridge, router } = renderBanner('/', { update_check: offer('1.1.0', true) });
    await act(() => store.check());
    expect(screen.getByRole('dialog')).toBeTruthy();

    await act(() => router.navigate({ to: '/lop/$subjectId/kiem-tra', params: { subjectId: 'toan-4a' } }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(() => router.navigate({ to: '/lop/$subjectId', params: { subjectId: 'toan-4a' } }));
    await act(() => router.navigate({ to: '/' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(bridge.callsOf('update_set_in_room').map((c) => c.args?.inRoom)).toEqual([false, true, true, false]);
  });

  it('does nothing outside the desktop host', async () => {
    const { store, bridge } = renderBanner('/', { update_check: offer('1.1.0') }, false);
    await act(() => store.check());
    expect(screen.queryByTestId('update-banner')).toBeNull();
    expect(bridge.callsOf('update_set_in_room')).toHaveLength(0);
  });
});
