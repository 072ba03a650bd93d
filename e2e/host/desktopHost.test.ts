// The built desktop host under a virtual display, driven through its web view's debugging port.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CdpPage, waitFor } from '../support/cdp';
import { hostEnvironment, startHost, stopHost, waitForPage, type HostEnvironment, type StartedHost } from '../support/hostProcess';

const START_URL = 'norvanta-app://localhost/index.html';

let environment: HostEnvironment;
let host: StartedHost;
let page: CdpPage;

beforeAll(async () => {
  environment = hostEnvironment(19333);
  host = startHost(environment);
  const target = await waitForPage(environment.debugPort, (t) => t.url === START_URL, 'the main window');
  page = await CdpPage.connect(target);
  await waitFor('the start screen', () => page.evaluate<boolean>(`!!document.querySelector('[data-testid="start-screen"]')`));
}, 60_000);

afterAll(async () => {
  page?.close();
  if (host) await stopHost(host);
});

describe('content', () => {
  it('serves the page under the content security policy with a fresh nonce', async () => {
    const facts = await page.evaluate<{ first: string; policy: string; scriptNonce: string; styleNonce: string; title: string }>(`(() => {
      const meta = document.head.firstElementChild;
      return {
        first: meta.getAttribute('http-equiv'),
        policy: meta.getAttribute('content'),
        scriptNonce: document.querySelector('script[nonce]').nonce,
        styleNonce: document.querySelector('style[nonce]').nonce,
        title: document.title,
      };
    })()`);
    expect(facts.first).toBe('Content-Security-Policy');
    expect(facts.scriptNonce).toMatch(/^[A-Za-z0-9+/]{22}==$/);
    expect(facts.styleNonce).toBe(facts.scriptNonce);
    expect(facts.policy).toContain(`script-src 'self' 'wasm-unsafe-eval'`);
    expect(facts.policy).toContain(`'nonce-${facts.scriptNonce}'`);
    expect(facts.title).toBe('Lớp học — Norvanta');

    // A reload gets another nonce.
    await page.evaluate(`location.reload()`);
    const next = await waitFor('the reloaded page', () =>
      page.evaluate<string | null>(`document.readyState === 'complete' && document.querySelector('script[nonce]')?.nonce`),
    );
    expect(next).not.toBe(facts.scriptNonce);
    await waitFor('the start screen', () => page.evaluate<boolean>(`!!window.__NORVANTA_HOST__ && !!document.querySelector('[data-testid="start-screen"]')`));
  });

  it('runs an inline script only when it carries the nonce', async () => {
    const ran = await page.evaluate<{ without: boolean; with: boolean; violations: number }>(`new Promise((resolve) => {
      let violations = 0;
      document.addEventListener('securitypolicyviolation', () => violations++);
      window.__withoutNonce = false;
      window.__withNonce = false;
      const bad = document.createElement('script');
      bad.textContent = 'window.__withoutNonce = true';
      document.head.appendChild(bad);
      const good = document.createElement('script');
      good.nonce = document.querySelector('script[nonce]').nonce;
      good.textContent = 'window.__withNonce = true';
      document.head.appendChild(good);
      setTimeout(() => resolve({ without: window.__withoutNonce, with: window.__withNonce, violations }), 300);
    })`);
    expect(ran).toEqual({ without: false, with: true, violations: 1 });
  });

  it('answers router addresses with the start page and unknown hosts not at all', async () => {
    const status = await page.evaluate<{ route: string; missingHost: string }>(`(async () => {
      const get = (url) => new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.onload = () => resolve(xhr.responseText);
        xhr.onerror = () => resolve(null);
        xhr.send();
      });
      const route = await get('/lop/42/kiem-tra');
      const missingHost = await get('norvanta-app://elsewhere/index.html');
      return { route: route && route.includes('id="root"') ? 'start page' : String(route).slice(0, 80), missingHost: missingHost === null ? 'refused' : 'served' };
    })()`);
    expect(status).toEqual({ route: 'start page', missingHost: 'refused' });
  });

  it('runs the web view in Vietnamese', async () => {
    expect(await page.evaluate(`navigator.language`)).toBe('vi');
  });
});

describe('commands', () => {
  it('describes this computer', async () => {
    const result = await page.invoke('device_info');
    expect(result).toEqual({ ok: true, value: { platform: 'linux', name: expect.any(String) } });
    const expected = process.env.COMPUTERNAME?.trim() || hostname().replace(/(\.local)+$/, '').trim() || 'Máy tính';
    expect((result.value as { name: string }).name).toBe(expected.slice(0, 60));
  });

  it('keeps secrets in the keyring and nowhere else', async () => {
    expect(await page.invoke('secret_delete', { name: 'session-token' })).toEqual({ ok: true, value: null });
    expect(await page.invoke('secret_get', { name: 'session-token' })).toEqual({ ok: true, value: null });
    const value = 'k'.repeat(43);
    expect(await page.invoke('secret_set', { name: 'session-token', value })).toEqual({ ok: true, value: null });
    expect(await page.invoke('secret_get', { name: 'session-token' })).toEqual({ ok: true, value });

    // The Secret Service holds it under the application's service name.
    const stored = execFileSync('secret-tool', ['search', '--all', 'user', 'session-token'], { env: environment.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    expect(stored).toContain('vn.norvanta.edu.classroom');

    expect(await page.invoke('secret_delete', { name: 'session-token' })).toEqual({ ok: true, value: null });
    expect(await page.invoke('secret_get', { name: 'session-token' })).toEqual({ ok: true, value: null });

    // The interface made its device key on first use and keeps it there too.
    const deviceKey = await page.invoke('secret_get', { name: 'device-key' });
    expect(deviceKey.value).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  it('refuses bad calls with their texts before anything runs', async () => {
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ['secret_set', { name: 'other', value: 'x' }, 'tên bí mật không hợp lệ'],
      ['secret_set', { name: 'device-key', value: '' }, 'giá trị không hợp lệ'],
      ['secret_set', { name: 'device-key', value: 'x'.repeat(513) }, 'giá trị không hợp lệ'],
      ['secret_get', { name: 42 }, 'tham số name của lệnh secret_get phải là chuỗi'],
      ['open_link', {}, 'lệnh open_link thiếu tham số url'],
      ['open_link', { url: 'ftp://norvanta.vn/' }, 'đường dẫn không hợp lệ'],
      ['open_link', { url: 'https://norvanta.vn/a b' }, 'đường dẫn không hợp lệ'],
      ['share_surface', { surface: 'tab' }, 'kiểu chia sẻ không hợp lệ'],
      ['no_such_command', {}, 'không có lệnh no_such_command'],
    ];
    for (const [command, args, error] of cases) {
      expect(await page.invoke(command, args), command).toEqual({ ok: false, error });
    }
    expect(await page.invoke('share_surface', { surface: 'window' })).toEqual({ ok: true, value: null });
    expect(await page.invoke('update_set_in_room', { inRoom: true })).toEqual({ ok: true, value: null });
    expect(await page.invoke('update_check')).toEqual({ ok: true, value: { status: 'DISABLED' } });
  });

  it('opens second windows whose rights follow their label', async () => {
    expect(await page.invoke('open_window', { path: '/lop/42/nhom', label: 'groups-42', title: 'Nhóm' })).toEqual({ ok: true, value: null });
    expect(await page.invoke('open_window', { path: '/khac', label: 'review', title: 'Khác' })).toEqual({ ok: true, value: null });
    expect(await page.invoke('open_window', { path: 'https://evil.example/', label: 'groups-1', title: 'x' })).toEqual({
      ok: false,
      error: 'đường dẫn cửa sổ không hợp lệ',
    });

    const groups = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url.endsWith('/lop/42/nhom'), 'the groups window'));
    const other = await CdpPage.connect(await waitForPage(environment.debugPort, (t) => t.url.endsWith('/khac'), 'the other window'));
    try {
      await waitFor('both bridges', async () => (await groups.evaluate(`!!window.__NORVANTA_HOST__`)) && (await other.evaluate(`!!window.__NORVANTA_HOST__`)));
      expect((await groups.invoke('device_info')).ok).toBe(true);
      expect(await other.invoke('device_info')).toEqual({ ok: false, error: 'cửa sổ review không được phép gọi lệnh device_info' });
      // Asking again focuses the open window instead of making another.
      await page.invoke('open_window', { path: '/lop/42/nhom', label: 'groups-42', title: 'Nhóm' });
      const targets = (await fetch(`http://127.0.0.1:${environment.debugPort}/json/list`).then((r) => r.json())) as Array<{ url: string; type: string }>;
      expect(targets.filter((t) => t.type === 'page' && t.url.endsWith('/lop/42/nhom'))).toHaveLength(1);
      await other.evaluate('window.close()');
      await groups.evaluate('window.close()');
    } finally {
      groups.close();
      other.close();
    }
  });
});

describe('start-up services', () => {
  it('registers the join-link scheme for this user', () => {
    const entry = join(environment.home, '.local', 'share', 'applications', 'norvanta-teacher.desktop');
    expect(existsSync(entry)).toBe(true);
    expect(readFileSync(entry, 'utf8')).toContain('MimeType=x-scheme-handler/norvanta-teacher;');
    // The entry names the product's icon, installed into this user's icon theme at the sizes
    // desktops look for (and as the drawing itself).
    expect(readFileSync(entry, 'utf8')).toContain('\nIcon=vn.norvanta.edu.classroom\n');
    const theme = join(environment.home, '.local', 'share', 'icons', 'hicolor');
    for (const size of [16, 32, 48, 128, 256]) {
      const icon = readFileSync(join(theme, `${size}x${size}`, 'apps', 'vn.norvanta.edu.classroom.png'));
      expect(icon.subarray(1, 4).toString('latin1')).toBe('PNG');
      expect([icon.readUInt32BE(16), icon.readUInt32BE(20)]).toEqual([size, size]);
    }
    expect(readFileSync(join(theme, 'scalable', 'apps', 'vn.norvanta.edu.classroom.svg'), 'utf8')).toContain('<svg');

    // The window carries it too (what task switchers show).
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { env: environment.env, encoding: 'utf8' });
    const windowId = /^\s*(0x[0-9a-f]+) "Norvanta — Lớp học"/m.exec(tree)?.[1];
    expect(windowId).toBeDefined();
    const icon = execFileSync('xprop', ['-id', windowId!, '_NET_WM_ICON'], { env: environment.env, encoding: 'utf8', maxBuffer: 1 << 26 });
    expect(icon).toContain('Icon (32 x 32)');
    expect(icon).toContain('Icon (128 x 128)');
    const handler = execFileSync('xdg-mime', ['query', 'default', 'x-scheme-handler/norvanta-teacher'], { env: environment.env, encoding: 'utf8' });
    expect(handler.trim()).toBe('norvanta-teacher.desktop');
  });

  it('ends with the start-up error when the scheme cannot be registered', async () => {
    const isolated = hostEnvironment(19336);
    // Its own runtime folder, so it does not find the running host and hand over to it.
    isolated.env = { ...isolated.env, PATH: '/nonexistent', XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), 'norvanta-run-')) };
    const broken = startHost(isolated);
    expect(await broken.exited).toBe(1);
    expect(broken.output()).toContain('Không khởi động được Norvanta Teacher: không chạy được xdg-mime');
  });

  it('hands a second start with a join link to the running host, which emits new_link', async () => {
    await page.evaluate(`window.__links = []; window.__NORVANTA_HOST__.listen('new_link', (links) => window.__links.push(links)); true`);
    expect(await page.invoke('current_link')).toEqual({ ok: true, value: null });

    const second = startHost(environment, ['norvanta-teacher://j/abc']);
    expect(await second.exited).toBe(0);
    const links = await waitFor('new_link', () => page.evaluate<string[][]>(`window.__links.length ? window.__links : null`));
    expect(links).toEqual([['norvanta-teacher://j/abc']]);
    expect(await page.invoke('current_link')).toEqual({ ok: true, value: ['norvanta-teacher://j/abc'] });

    // Anything but exactly one join link changes nothing.
    const third = startHost(environment, ['https://norvanta.vn/j/x']);
    expect(await third.exited).toBe(0);
    await new Promise((r) => setTimeout(r, 300));
    expect(await page.evaluate(`window.__links.length`)).toBe(1);

    const targets = (await fetch(`http://127.0.0.1:${environment.debugPort}/json/list`).then((r) => r.json())) as Array<{ type: string }>;
    expect(targets.filter((t) => t.type === 'page')).toHaveLength(1);
  });
});
