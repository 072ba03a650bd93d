import { describe, expect, it } from 'vitest';
import { fakeHostBridge, memoryStore, type CommandHandler } from '../../lib/shell/testing/fakeHostBridge';
import { UPDATE_PROGRESS_EVENT, updaterOf } from '../../lib/shell/updater';
import { manualTimers } from '../../testing/manualTimers';
import { deferred } from '../../testing/deferred';
import { CHECK_EVERY_MS, FIRST_CHECK_MS, UPDATE_LATER_KEY, createUpdateStore, isUpdateHoldPath, updatePercent } from './updateStore';

const available = (version: string, forceUpdate = false) => ({
  status: 'UPDATE_AVAILABLE',
  currentVersion: '1.0.0',
  version,
  notes: null,
  forceUpdate,
});

function setup(handlers: Record<string, CommandHandler>) {
  const bridge = fakeHostBridge(handlers);
  const stored = memoryStore();
  const session = { values: stored.map, source: () => stored };
  const timers = manualTimers();
  const warnings: string[] = [];
  const store = createUpdateStore({
    updater: updaterOf(bridge),
    session: session.source,
    timers,
    warn: (message) => warnings.push(message),
  });
  return { bridge, session, timers, store, warnings };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('check', () => {
  it('shows a release, keeps an error for the same version, and hides on no update', async () => {
    let answer: unknown = available('1.1.0');
    const { store } = setup({ update_check: () => answer });
    await store.check();
    expect(store.getSnapshot()).toEqual({ view: 'available', version: '1.1.0', forced: false, downloaded: 0, total: null, code: null });

    // An error shown for this version stays; only `forced` follows the server.
    store.applyProgress({ phase: 'error', version: '1.1.0', downloaded: 0, total: null, code: 'DOWNLOAD_FAILED' });
    answer = available('1.1.0', true);
    await store.check();
    expect(store.getSnapshot()).toMatchObject({ view: 'error', code: 'DOWNLOAD_FAILED', forced: true });

    // Another version replaces it.
    answer = available('1.2.0');
    await store.check();
    expect(store.getSnapshot()).toMatchObject({ view: 'available', version: '1.2.0', forced: false, code: null });

    for (const status of [{ status: 'NO_UPDATE', currentVersion: '1.2.0' }, { status: 'DISABLED' }]) {
      store.applyProgress({ phase: 'blocked', version: '1.2.0', downloaded: 0, total: null, code: null });
      answer = status;
      await store.check();
      expect(store.getSnapshot().view).toBe('hidden');
    }
  });

  it('stays silent on errors and transport failures, and never checks while busy', async () => {
    let answer: () => unknown = () => available('1.1.0');
    const { store, bridge, warnings } = setup({ update_check: () => answer() });
    await store.check();
    answer = () => ({ status: 'ERROR', code: 'CHECK_FAILED' });
    await store.check();
    answer = () => {
      throw 'mất kết nối';
    };
    await store.check();
    expect(store.getSnapshot().view).toBe('available');
    expect(warnings).toHaveLength(2);

    for (const phase of ['downloading', 'installing', 'success'] as const) {
      store.applyProgress({ phase, version: '1.1.0', downloaded: 5, total: 10, code: null });
      const before = bridge.callsOf('update_check').length;
      await store.check();
      expect(bridge.callsOf('update_check')).toHaveLength(before);
    }
  });

  it('does not let an answer arriving during an install overwrite its progress', async () => {
    const pending = deferred<unknown>();
    const { store } = setup({ update_check: () => pending.promise });
    const checking = store.check();
    store.applyProgress({ phase: 'downloading', version: '1.1.0', downloaded: 1, total: 4, code: null });
    pending.resolve({ status: 'NO_UPDATE', currentVersion: '1.0.0' });
    await checking;
    expect(store.getSnapshot()).toMatchObject({ view: 'downloading', downloaded: 1, total: 4 });
  });
});

describe('install', () => {
  it.each([
    [{ status: 'UPDATE_BLOCKED_IN_ROOM' }, { view: 'available', code: null }],
    [{ status: 'ERROR', code: 'SIGNATURE_INVALID' }, { view: 'error', code: 'SIGNATURE_INVALID' }],
    [{ status: 'INSTALLED', version: '1.1.0' }, { view: 'done', version: '1.1.0' }],
    [{ status: 'ALREADY_INSTALLING' }, { view: 'downloading' }],
    [{ status: 'NO_UPDATE' }, { view: 'hidden' }],
    [{ status: 'DISABLED' }, { view: 'hidden' }],
  ])('answers %j with %j', async (answer, expected) => {
    const { store } = setup({ update_check: () => available('1.1.0'), update_install: () => answer });
    await store.check();
    await store.install();
    expect(store.getSnapshot()).toMatchObject(expected);
  });

  it('shows a transport failure as INSTALL_FAILED and starts over with progress reset', async () => {
    let fail = true;
    const { store, bridge } = setup({
      update_check: () => available('1.1.0'),
      update_install: () => {
        if (fail) throw 'cầu nối hỏng';
        return { status: 'ALREADY_INSTALLING' };
      },
    });
    await store.check();
    await store.install();
    expect(store.getSnapshot()).toMatchObject({ view: 'error', code: 'INSTALL_FAILED' });
    store.applyProgress({ phase: 'downloading', version: null, downloaded: 7, total: 9, code: null });
    fail = false;
    const second = store.install();  // busy: ignored
    await second;
    expect(bridge.callsOf('update_install')).toHaveLength(1);
  });
});

describe('progress events', () => {
  it('moves the view by phase and keeps the version when the event has none', () => {
    const { store } = setup({});
    const steps: Array<[Parameters<typeof store.applyProgress>[0], object]> = [
      [{ phase: 'checking', version: null, downloaded: 0, total: null, code: null }, { view: 'hidden' }],
      [{ phase: 'downloading', version: '2.0.0', downloaded: 100, total: 400, code: null }, { view: 'downloading', version: '2.0.0', downloaded: 100, total: 400 }],
      [{ phase: 'installing', version: null, downloaded: 0, total: null, code: null }, { view: 'installing', version: '2.0.0' }],
      [{ phase: 'error', version: null, downloaded: 0, total: null, code: null }, { view: 'error', code: 'INSTALL_FAILED' }],
      [{ phase: 'blocked', version: '2.0.0', downloaded: 0, total: null, code: null }, { view: 'available' }],
      [{ phase: 'success', version: '2.0.0', downloaded: 0, total: null, code: null }, { view: 'done', version: '2.0.0' }],
    ];
    for (const [event, expected] of steps) {
      store.applyProgress(event);
      expect(store.getSnapshot()).toMatchObject(expected);
    }
  });

  it('gives a percentage only for a known positive total', () => {
    expect(updatePercent({ downloaded: 0, total: null })).toBeNull();
    expect(updatePercent({ downloaded: 10, total: 0 })).toBeNull();
    expect(updatePercent({ downloaded: 999, total: 1000 })).toBe(99);
    expect(updatePercent({ downloaded: 2000, total: 1000 })).toBe(100);
  });
});

describe('"Để sau"', () => {
  it('hides this release for the run, but a mandatory one still shows without the choice', async () => {
    let answer: unknown = available('1.1.0');
    const { store, session } = setup({ update_check: () => answer });
    await store.check();
    store.later();
    expect(store.getSnapshot().view).toBe('hidden');
    expect(session.values.get(UPDATE_LATER_KEY)).toBe('1');

    await store.check();
    answer = available('1.2.0');
    await store.check();
    expect(store.getSnapshot().view).toBe('hidden');

    answer = available('1.2.0', true);
    await store.check();
    expect(store.getSnapshot()).toMatchObject({ view: 'available', version: '1.2.0', forced: true });
    store.later();
    expect(store.getSnapshot().view).toBe('available');
  });

  it('is remembered by a store made after a reload', async () => {
    const first = setup({ update_check: () => available('1.1.0') });
    await first.store.check();
    first.store.later();
    const again = createUpdateStore({
      updater: updaterOf(fakeHostBridge({ update_check: () => available('1.1.0') })),
      session: first.session.source,
      timers: manualTimers(),
    });
    await again.check();
    expect(again.getSnapshot().view).toBe('hidden');
  });
});

describe('schedule', () => {
  it('checks after 10 s and then every 10 minutes, once however many users', async () => {
    const { store, bridge, timers } = setup({ update_check: () => ({ status: 'NO_UPDATE', currentVersion: '1.0.0' }) });
    const stopA = store.startUpdateSchedule();
    const stopB = store.startUpdateSchedule();
    expect(bridge.listenerCount(UPDATE_PROGRESS_EVENT)).toBe(1);

    timers.advance(FIRST_CHECK_MS - 1);
    expect(bridge.callsOf('update_check')).toHaveLength(0);
    timers.advance(1);
    expect(bridge.callsOf('update_check')).toHaveLength(1);
    timers.advance(CHECK_EVERY_MS * 2);
    expect(bridge.callsOf('update_check')).toHaveLength(3);

    // Events reach the store while the schedule runs.
    bridge.emit(UPDATE_PROGRESS_EVENT, { phase: 'downloading', version: '1.1.0', downloaded: 1, total: null, code: null });
    expect(store.getSnapshot().view).toBe('downloading');

    stopA();
    stopA();
    expect(timers.pending()).toBe(1);
    stopB();
    expect(timers.pending()).toBe(0);
    expect(bridge.listenerCount(UPDATE_PROGRESS_EVENT)).toBe(0);
    timers.advance(CHECK_EVERY_MS * 3);
    expect(bridge.callsOf('update_check')).toHaveLength(3);

    // A later user starts it afresh (checks are skipped while a download shows, so end that first).
    store.applyProgress({ phase: 'blocked', version: '1.1.0', downloaded: 0, total: null, code: null });
    const stopC = store.startUpdateSchedule();
    timers.advance(FIRST_CHECK_MS);
    await flush();
    expect(bridge.callsOf('update_check')).toHaveLength(4);
    stopC();
  });
});

describe('room paths', () => {
  it.each([
    ['/lop/toan-4a', true],
    ['/lop/toan-4a/kiem-tra', true],
    ['/lop/', true],
    ['/', false],
    ['/lop', false],
    ['/quiz/lop', false],
    ['/dang-nhap', false],
    ['/xlop/a', false],
  ])('%s holds updates back: %s', (path, held) => {
    expect(isUpdateHoldPath(path)).toBe(held);
  });
});
