/**
 * The shell is decided once, when the modules load: these tests load the real modules into a
 * page with and without the host's injected bridge and check what the rest of the interface sees.
 */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHostBridge, secretHandlers } from './testing/fakeHostBridge';
import { UA } from './testing/userAgents';

const PAGE_URL = 'http://abc.localhost:5173/lop/1';

type HappyDomWindow = { happyDOM: { setURL(url: string): void } };

async function loadShell(bridge: object | null) {
  vi.resetModules();
  (window as unknown as HappyDomWindow).happyDOM.setURL(PAGE_URL);
  localStorage.clear();
  sessionStorage.clear();
  if (bridge !== null) vi.stubGlobal('__NORVANTA_HOST__', Object.freeze(bridge));
  return import('./index');
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('inside the desktop host', () => {
  const hostBridge = () =>
    fakeHostBridge({
      ...secretHandlers(new Map([['session-token', 'tok']])),
      device_info: () => ({ platform: 'windows', name: 'Lab-PC' }),
      open_link: () => null,
    });

  it('uses bearer sessions, the app endpoints and no school code from the page', async () => {
    const shell = await loadShell(hostBridge());
    expect([shell.IS_HOST, shell.SHELL, shell.BEARER]).toEqual([true, 'desktop', true]);
    expect(shell.hostSchoolCode()).toBeNull();
    expect([shell.GRAPHQL_URL, shell.RT_URL, shell.COLLAB_URL, shell.COLLAB_HTTP]).toEqual([
      'http://127.0.0.1:58081/edu/graphql',
      'ws://127.0.0.1:58081/edu/ws',
      'ws://127.0.0.1:58081/edu/collab',
      'http://127.0.0.1:58081/edu/collab',
    ]);
    expect(shell.bffAssetUrl('/edu/files/logo.png')).toBe('http://127.0.0.1:58081/edu/files/logo.png');
  });

  it('offers the stored token on both sockets and identifies the computer', async () => {
    const shell = await loadShell(hostBridge());
    expect(await shell.rtProtocols()).toEqual(['bearer.tok', 'norvanta.rt.v1']);
    expect(await shell.collabProtocols()).toEqual(['bearer.tok', 'norvanta.collab.v1']);
    expect(await shell.deviceInfo()).toEqual({ platform: 'WINDOWS', label: 'Lab-PC' });
    expect(shell.openExternalLink).toBeTypeOf('function');
    expect(shell.replaceSessionHeaders()).toEqual({});
  });

  it('keeps the signed-out note in local storage so that it survives a restart', async () => {
    const shell = await loadShell(hostBridge());
    shell.rememberSignedOut('LOCKED', 1000);
    expect(localStorage.getItem('norvanta.edu.signedOut')).toBe('LOCKED|1000');
    expect(sessionStorage.getItem('norvanta.edu.signedOut')).toBeNull();
  });
});

describe('in a browser', () => {
  it("uses the page's host, school code and cookie session", async () => {
    const shell = await loadShell(null);
    expect([shell.IS_HOST, shell.SHELL, shell.BEARER]).toEqual([false, 'browser', false]);
    expect(shell.hostSchoolCode()).toBe('abc');
    expect([shell.GRAPHQL_URL, shell.RT_URL, shell.COLLAB_URL, shell.COLLAB_HTTP]).toEqual([
      '/edu/graphql',
      'ws://abc.localhost:5173/edu/ws?school=abc',
      'ws://abc.localhost:5173/edu/collab?school=abc',
      '/edu/collab',
    ]);
    expect(shell.bffAssetUrl('/edu/files/logo.png')).toBe('http://abc.localhost:5173/edu/files/logo.png');
    expect(shell.schoolWebAddress('abc')).toBe('abc.norvanta.vn');
  });

  it('has no token, device key, link opener or host-only services', async () => {
    const shell = await loadShell(null);
    expect(await shell.getToken()).toBeNull();
    expect(await shell.getDeviceKey()).toBeNull();
    expect(await shell.rtProtocols()).toEqual(['norvanta.rt.v1']);
    expect(await shell.collabProtocols()).toEqual(['norvanta.collab.v1']);
    expect(shell.openExternalLink).toBeUndefined();
    expect(shell.shareSurfacePicker).toBeUndefined();
    expect(await shell.currentLink()).toBeNull();
    expect(await shell.updateCheck()).toEqual({ status: 'DISABLED' });
  });

  it('labels the device from the browser and keeps the signed-out note to this tab', async () => {
    vi.stubGlobal('navigator', { userAgent: UA.firefoxLinux, maxTouchPoints: 0 });
    const shell = await loadShell(null);
    expect(await shell.deviceInfo()).toEqual({ platform: 'WEB', label: 'Firefox trên Linux' });
    shell.rememberSignedOut('expired', 1000);
    expect(sessionStorage.getItem('norvanta.edu.signedOut')).toBe('expired|1000');
    expect(localStorage.getItem('norvanta.edu.signedOut')).toBeNull();
  });

  it("sends a student web app's token only for the session replacement header", async () => {
    const shell = await loadShell(null);
    localStorage.setItem('secret:session-token', 'student-tok');
    expect(shell.replaceSessionHeaders()).toEqual({ 'X-Norvanta-Replace-Session': 'student-tok' });
  });
});
