import { describe, expect, it } from 'vitest';
import { HostCommandError } from './hostBridge';
import { fakeHostBridge } from './testing/fakeHostBridge';
import {
  updateCheckResultOf,
  updateInstallResultOf,
  updateProgressOf,
  updaterOf,
} from './updater';

describe('reading update_check answers', () => {
  it.each([
    [{ status: 'DISABLED' }, { status: 'DISABLED' }],
    [{ status: 'NO_UPDATE', currentVersion: '1.0.0' }, { status: 'NO_UPDATE', currentVersion: '1.0.0' }],
    [
      { status: 'UPDATE_AVAILABLE', currentVersion: '1.0.0', version: '1.1.0', notes: 'Sửa lỗi', forceUpdate: true },
      { status: 'UPDATE_AVAILABLE', currentVersion: '1.0.0', version: '1.1.0', notes: 'Sửa lỗi', forceUpdate: true },
    ],
    [
      { status: 'UPDATE_AVAILABLE', currentVersion: '1.0.0', version: '1.1.0', forceUpdate: 'yes' },
      { status: 'UPDATE_AVAILABLE', currentVersion: '1.0.0', version: '1.1.0', notes: null, forceUpdate: false },
    ],
    [{ status: 'ERROR', code: 'CHECK_FAILED' }, { status: 'ERROR', code: 'CHECK_FAILED' }],
    [{ status: 'ERROR', code: 'SOMETHING_NEW' }, { status: 'ERROR', code: 'CHECK_FAILED' }],
    [null, { status: 'ERROR', code: 'CHECK_FAILED' }],
    [{ status: 'MAYBE' }, { status: 'ERROR', code: 'CHECK_FAILED' }],
  ])('%j → %j', (raw, result) => {
    expect(updateCheckResultOf(raw)).toEqual(result);
  });
});

describe('reading update_install answers', () => {
  it.each([
    [{ status: 'UPDATE_BLOCKED_IN_ROOM' }, { status: 'UPDATE_BLOCKED_IN_ROOM' }],
    [{ status: 'ALREADY_INSTALLING' }, { status: 'ALREADY_INSTALLING' }],
    [{ status: 'INSTALLED', version: '1.1.0' }, { status: 'INSTALLED', version: '1.1.0' }],
    [{ status: 'ERROR', code: 'SIGNATURE_INVALID' }, { status: 'ERROR', code: 'SIGNATURE_INVALID' }],
    [{ status: 'ERROR' }, { status: 'ERROR', code: 'INSTALL_FAILED' }],
    ['INSTALLED', { status: 'ERROR', code: 'INSTALL_FAILED' }],
  ])('%j → %j', (raw, result) => {
    expect(updateInstallResultOf(raw)).toEqual(result);
  });
});

describe('reading progress events', () => {
  it.each([
    [
      { phase: 'downloading', version: '1.1.0', downloaded: 2048, total: 10_000_000, code: null },
      { phase: 'downloading', version: '1.1.0', downloaded: 2048, total: 10_000_000, code: null },
    ],
    [
      { phase: 'downloading', version: '1.1.0', downloaded: 262_144, total: null },
      { phase: 'downloading', version: '1.1.0', downloaded: 262_144, total: null, code: null },
    ],
    [
      { phase: 'error', code: 'DOWNLOAD_FAILED' },
      { phase: 'error', version: null, downloaded: 0, total: null, code: 'DOWNLOAD_FAILED' },
    ],
    [{ phase: 'resting' }, null],
    ['downloading', null],
  ])('%j → %j', (raw, progress) => {
    expect(updateProgressOf(raw)).toEqual(progress);
  });
});

describe('updaterOf', () => {
  it('in the desktop host calls the update commands', async () => {
    const bridge = fakeHostBridge({
      update_check: () => ({ status: 'NO_UPDATE', currentVersion: '1.0.0' }),
      update_install: () => ({ status: 'UPDATE_BLOCKED_IN_ROOM' }),
      update_set_in_room: () => null,
    });
    const updater = updaterOf(bridge);
    expect(await updater.check()).toEqual({ status: 'NO_UPDATE', currentVersion: '1.0.0' });
    expect(await updater.install()).toEqual({ status: 'UPDATE_BLOCKED_IN_ROOM' });
    await updater.setInRoom(true);
    await updater.setInRoom(false);
    expect(bridge.calls).toEqual([
      { command: 'update_check', args: undefined },
      { command: 'update_install', args: undefined },
      { command: 'update_set_in_room', args: { inRoom: true } },
      { command: 'update_set_in_room', args: { inRoom: false } },
    ]);
  });

  it('passes a failure to reach the host to the caller', async () => {
    const bridge = fakeHostBridge({
      update_install: () => {
        throw 'mất kết nối tới tiến trình chủ';
      },
    });
    await expect(updaterOf(bridge).install()).rejects.toBeInstanceOf(HostCommandError);
  });

  it('delivers progress events until unsubscribed, skipping malformed ones', () => {
    const bridge = fakeHostBridge();
    const seen: unknown[] = [];
    const stop = updaterOf(bridge).onProgress((p) => seen.push(p.phase));

    bridge.emit('norvanta://cap-nhat', { phase: 'checking' });
    bridge.emit('norvanta://cap-nhat', { nonsense: true });
    bridge.emit('norvanta://cap-nhat', { phase: 'blocked' });
    stop();
    bridge.emit('norvanta://cap-nhat', { phase: 'installing' });

    expect(seen).toEqual(['checking', 'blocked']);
    expect(bridge.listenerCount('norvanta://cap-nhat')).toBe(0);
  });

  it('in the browser answers DISABLED and does nothing else', async () => {
    const updater = updaterOf(null);
    expect(await updater.check()).toEqual({ status: 'DISABLED' });
    expect(await updater.install()).toEqual({ status: 'DISABLED' });
    await expect(updater.setInRoom(true)).resolves.toBeUndefined();
    const stop = updater.onProgress(() => {});
    expect(() => stop()).not.toThrow();
  });
});
