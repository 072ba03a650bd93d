import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import i18next from 'i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { addRoomStrings } from '../../i18n';
import { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
import { Switch } from './Switch';

beforeAll(async () => {
  await i18next.init({ lng: 'vi', resources: {} });
  addRoomStrings();
});
afterEach(cleanup);

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const base: ConfirmDialogProps = {
  title: 'Kết thúc buổi học?',
  goLabel: 'Kết thúc',
  busyLabel: 'Đang kết thúc…',
  safeLabel: 'Ở lại',
  errorText: 'Chưa kết thúc được',
  onGo: () => {},
  onSafe: () => {},
};

describe('confirmation dialog', () => {
  it('focuses the safe button (the main one when recommended), orders the buttons and gives focus back', () => {
    const opener = document.createElement('button');
    document.body.appendChild(opener);
    opener.focus();
    const { unmount } = render(<ConfirmDialog {...base} alt={{ label: 'Tạm rời', busyLabel: '…', onGo: () => {} }} />);
    expect(document.activeElement).toBe(screen.getByTestId('confirm-safe'));
    const order = [...screen.getByTestId('confirm-dialog').querySelectorAll('button')].map((b) => b.dataset.testid);
    expect(order).toEqual(['confirm-safe', 'confirm-alt', 'confirm-go']);
    unmount();
    expect(document.activeElement).toBe(opener);
    render(<ConfirmDialog {...base} goMain />);
    expect(document.activeElement).toBe(screen.getByTestId('confirm-go'));
    opener.remove();
  });

  it('runs a double click once, ignores Escape while running, and stays open with the error after a failure', async () => {
    const run = deferred();
    const onGo = vi.fn(() => run.promise);
    const onSafe = vi.fn();
    render(<ConfirmDialog {...base} onGo={onGo} onSafe={onSafe} />);
    const go = screen.getByTestId('confirm-go');
    act(() => {
      fireEvent.click(go);
      fireEvent.click(go);
    });
    expect(onGo).toHaveBeenCalledTimes(1);
    expect(go.textContent).toBe('Đang kết thúc…');
    expect((screen.getByTestId('confirm-safe') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByTestId('confirm-dialog'), { key: 'Escape' });
    expect(onSafe).not.toHaveBeenCalled();
    await act(async () => run.reject(new Error('offline')));
    expect(screen.getByRole('alert').textContent).toBe('Chưa kết thúc được');
    expect((screen.getByTestId('confirm-safe') as HTMLButtonElement).disabled).toBe(false);
    expect(go.textContent).toBe('Kết thúc');
    fireEvent.keyDown(screen.getByTestId('confirm-dialog'), { key: 'Escape' });
    expect(onSafe).toHaveBeenCalledTimes(1);
  });

  it('with a reason, marks the main action unavailable, says why and does not run it', () => {
    const onGo = vi.fn();
    render(<ConfirmDialog {...base} onGo={onGo} disabledReason="Đang mất mạng" />);
    const go = screen.getByTestId('confirm-go');
    fireEvent.click(go);
    expect(onGo).not.toHaveBeenCalled();
    expect(go.getAttribute('aria-disabled')).toBe('true');
    expect(document.getElementById(go.getAttribute('aria-describedby')!)?.textContent).toBe('Đang mất mạng');
  });

  it('cycles Tab among the enabled buttons', () => {
    render(<ConfirmDialog {...base} />);
    const dialog = screen.getByTestId('confirm-dialog');
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByTestId('confirm-go'));
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByTestId('confirm-safe'));
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByTestId('confirm-go'));
  });
});

describe('switch', () => {
  it('shows the asked value while saving, the owner value after, and ignores presses while busy or disabled', () => {
    const onChange = vi.fn();
    const { rerender } = render(<Switch label="Khoá phòng" on={false} onChange={onChange} />);
    const sw = screen.getByRole('switch');
    fireEvent.click(sw);
    expect(onChange).toHaveBeenLastCalledWith(true);
    rerender(<Switch label="Khoá phòng" on={false} busy onChange={onChange} />);
    expect(sw.getAttribute('aria-checked')).toBe('true');
    expect(sw.textContent).toContain('Bật');
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledTimes(1);
    rerender(<Switch label="Khoá phòng" on={false} onChange={onChange} />); // the save failed
    expect(sw.getAttribute('aria-checked')).toBe('false');
    rerender(<Switch label="Khoá phòng" on={false} busy takeWhileBusy onChange={onChange} />);
    fireEvent.click(sw);
    fireEvent.click(sw);
    expect(onChange.mock.calls.map((c) => c[0])).toEqual([true, true, false]);
    rerender(<Switch label="Khoá phòng" on={false} disabled desc="Chỉ giáo viên chính" onChange={onChange} />);
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledTimes(3);
    expect(sw.tabIndex).toBe(0);
  });
});
