import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  appWindowOpenerOf,
  externalLinkOpenerOf,
  shareSurfacePickerOf,
  windowLabelOf,
} from './hostServices';
import { fakeHostBridge } from './testing/fakeHostBridge';

afterEach(() => {
  vi.restoreAllMocks();
});

const failing = () => {
  throw 'lỗi của máy';
};

describe('windowLabelOf', () => {
  it.each([
    ['groups-42', 'groups-42'],
    ['groups-3f2a-B9', 'groups-3f2a-B9'],
    ['groups-a_b.c/d e', 'groups-a-b-c-d-e'],
    ['nhóm-1', 'nh-m-1'],
    ['groups-🍎', 'groups--'],
  ])('%s → %s', (label, sanitised) => {
    expect(windowLabelOf(label)).toBe(sanitised);
  });
});

describe('openAppWindow', () => {
  it('in the desktop host asks the host for the window under a sanitised label', async () => {
    const bridge = fakeHostBridge({ open_window: () => null });
    const openTab = vi.fn();
    await appWindowOpenerOf(bridge, openTab)('/class/s.1/groups', 'groups-s.1', 'Nhóm');
    expect(bridge.calls).toEqual([
      {
        command: 'open_window',
        args: { path: '/class/s.1/groups', label: 'groups-s-1', title: 'Nhóm' },
      },
    ]);
    expect(openTab).not.toHaveBeenCalled();
  });

  it('logs a host failure to the console and does not reject', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bridge = fakeHostBridge({ open_window: failing });
    await expect(appWindowOpenerOf(bridge, vi.fn())('/p', 'groups-1', 'Nhóm')).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]?.[0]).toBe('[shell] không mở được cửa sổ');
    expect(warn.mock.calls[0]?.[1]).toMatchObject({ command: 'open_window', reason: 'lỗi của máy' });
  });

  it('in the browser opens a new tab without an opener', async () => {
    const openTab = vi.fn();
    await appWindowOpenerOf(null, openTab)('/class/1/groups', 'groups-1', 'Nhóm');
    expect(openTab).toHaveBeenCalledWith('/class/1/groups', '_blank', 'noopener');
  });
});

describe('openExternalLink', () => {
  it('sends the link to the host and swallows a refusal', async () => {
    const bridge = fakeHostBridge({ open_link: failing });
    const open = externalLinkOpenerOf(bridge);
    await expect(open?.('https://example.org/a b')).resolves.toBeUndefined();
    expect(bridge.calls).toEqual([{ command: 'open_link', args: { url: 'https://example.org/a b' } }]);
  });

  it('does not exist in the browser, where links open by themselves', () => {
    expect(externalLinkOpenerOf(null)).toBeUndefined();
  });
});

describe('shareSurfacePicker', () => {
  it.each([
    ['windows', false],
    ['linux', false],
    ['safari', false],
    ['browser', false],
    ['macos', true],
  ] as const)('exists in a %s room shell: %s', (shell, exists) => {
    expect(shareSurfacePickerOf(fakeHostBridge(), shell) !== undefined).toBe(exists);
  });

  it('tells the macOS host the surface and swallows a refusal', async () => {
    const bridge = fakeHostBridge({ share_surface: failing });
    await expect(shareSurfacePickerOf(bridge, 'macos')?.('window')).resolves.toBeUndefined();
    expect(bridge.calls).toEqual([{ command: 'share_surface', args: { surface: 'window' } }]);
  });

  it('does not exist without a host', () => {
    expect(shareSurfacePickerOf(null, 'macos')).toBeUndefined();
  });
});
