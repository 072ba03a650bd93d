import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_TOASTS, ToastQueueStore, keepWhilePanelOpen, noticeShown, queueToast, replaceToast, toastLifetime, type ToastState } from './toastQueue';

const info1: ToastState = { text: 'Đã lưu' };
const info2: ToastState = { text: 'Đã gửi' };
const error: ToastState = { text: 'Lỗi mạng', kind: 'warn' };
const undo: ToastState = { text: 'Đã xoá', action: { label: 'Hoàn tác', onClick: () => {} } };

describe('notice queue', () => {
  it.each([
    ['same notice again changes nothing', { cur: info1, next: null }, { ...info1 }, { cur: info1, next: null }],
    ['clearing shows the waiting one', { cur: error, next: info2 }, null, { cur: info2, next: null }],
    ['a plain one waits behind an important one, replacing the waiting', { cur: error, next: info1 }, info2, { cur: error, next: info2 }],
    ['an important one replaces a plain one at once, nothing waits', { cur: info1, next: null }, error, { cur: error, next: null }],
    ['an important one replaces an important one and drops the waiting', { cur: error, next: info1 }, undo, { cur: undo, next: null }],
    ['a plain one replaces a plain one', { cur: info1, next: null }, info2, { cur: info2, next: null }],
  ] as const)('%s', (_name, queue, incoming, expected) => {
    expect(queueToast(queue, incoming)).toEqual(expected);
  });

  it.each([
    ['check', {}, false],
    ['warning icon', { icon: 'warn' }, true],
    ['quiz opened', { icon: 'quiz' }, true],
    ['flagged', { must: true }, true],
    ['button', { action: { label: 'x', onClick: () => {} } }, true],
  ] as const)('importance: %s', (_n, extra, must) => {
    expect(queueToast({ cur: { text: 'a', ...extra }, next: null }, info1).cur?.text).toBe(must ? 'a' : info1.text);
  });

  it('replaces the showing notice in place and keeps the waiting one', () => {
    expect(replaceToast({ cur: error, next: info1 }, { text: 'Mic đã bật' })).toEqual({ cur: { text: 'Mic đã bật' }, next: info1 });
    expect(replaceToast({ cur: error, next: info1 }, null)).toEqual({ cur: info1, next: null });
  });

  it.each([
    [{ text: 'x', ms: 1000, action: undo.action }, 1000],
    [undo, 8000],
    [{ text: 'x', long: true }, 6000],
    [info1, 3200],
  ])('lifetime %#', (t, ms) => expect(toastLifetime(t)).toBe(ms));

  it('drops plain notices of an open panel, not important ones', () => {
    expect([keepWhilePanelOpen(info1, true), keepWhilePanelOpen({ text: 'An vừa bắt đầu quiz', icon: 'quiz' }, true), keepWhilePanelOpen(info1, false)]).toEqual([false, true, true]);
  });

  it('gives the one position to a queued notice, then the device failure, then the weak network, each for 3.2 s', () => {
    const net = { toast: { text: 'net' }, since: 1000 };
    const weak = { toast: { text: 'weak' }, since: 2000 };
    expect(noticeShown({ queued: info1, mediaNetErr: net, weak }, 2000)).toBe(info1);
    expect(noticeShown({ queued: null, mediaNetErr: net, weak }, 4199)?.text).toBe('net');
    expect(noticeShown({ queued: null, mediaNetErr: net, weak }, 4200)?.text).toBe('weak');
    expect(noticeShown({ queued: null, mediaNetErr: net, weak }, 5200)).toBeNull();
  });
});

describe('notice queue store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('an error stays until it expires; then only the second of two information notices shows', () => {
    const q = new ToastQueueStore();
    q.show(error);
    q.show(info1);
    q.show(info2);
    vi.advanceTimersByTime(3199);
    expect(q.getSnapshot()).toEqual({ cur: error, next: info2 });
    vi.advanceTimersByTime(1);
    expect(q.getSnapshot()).toEqual({ cur: info2, next: null });
    vi.advanceTimersByTime(3200); // the waiting one's lifetime starts when it shows
    expect(q.getSnapshot()).toEqual(EMPTY_TOASTS);
  });

  it('an update function replaces the showing notice and restarts its lifetime', () => {
    const q = new ToastQueueStore();
    q.show(undo);
    vi.advanceTimersByTime(7000);
    q.show((cur) => (cur ? { text: 'Đã khôi phục' } : null));
    vi.advanceTimersByTime(3199);
    expect(q.getSnapshot().cur?.text).toBe('Đã khôi phục');
    vi.advanceTimersByTime(1);
    expect(q.getSnapshot().cur).toBeNull();
  });
});
