// A teacher signs in to the demo school in Chromium (the browser shell served by the school
// server): first password, the device limit, being signed out from another device, refusals.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

let server: RunningSchoolServer;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  server = await startSchoolServer();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

// Every context is another computer: its own cookies, storage and device key.
async function newComputer(): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 }, locale: 'vi-VN' });
  contexts.push(context);
  return context.newPage();
}

async function chooseSchool(page: Page, code: string) {
  await page.goto(`${server.url}/`);
  await page.getByTestId('code-input').fill(code);
}

async function signIn(page: Page, username: string, password: string, code = 'demo') {
  await chooseSchool(page, code);
  await expect.poll(() => page.getByTestId('next-button').isEnabled()).toBe(true);
  await page.getByTestId('next-button').click();
  await page.getByTestId('username-input').fill(username);
  await page.getByTestId('password-input').fill(password);
  await page.getByTestId('submit-button').click();
}

const text = (page: Page, testId: string) => page.getByTestId(testId).innerText();

describe('sign-in in the browser shell', () => {
  it('lands on sign-in, finds the school, signs in and out', async () => {
    const page = await newComputer();
    await page.goto(`${server.url}/`);
    await page.waitForURL(/\/dang-nhap$/);
    await signIn(page, 'GV.Lan ', 'Lop4A-Norvanta');
    await page.waitForURL(`${server.url}/`);
    expect(await text(page, 'viewer-name')).toBe('Nguyễn Thị Lan');

    // The remembered school opens sign-in at its second step after signing out.
    await page.getByTestId('logout-button').click();
    await page.waitForURL(/\/dang-nhap$/);
    await expect.poll(() => page.getByTestId('login-step').isVisible()).toBe(true);
    expect(await text(page, 'school-banner')).toContain('Trường Tiểu học Norvanta');
  });

  it('refuses an unknown school and a wrong password with their texts', async () => {
    const page = await newComputer();
    await chooseSchool(page, 'khong-co-truong');
    await expect.poll(() => text(page, 'code-status')).toBe('Không có trường nào mang mã này. Xem lại phiếu đăng nhập.');
    expect(await page.getByTestId('next-button').isEnabled()).toBe(false);

    await signIn(page, 'gv.lan', 'sai-mat-khau');
    await expect.poll(() => text(page, 'signin-alert')).toContain('Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.');
    // What was typed stays.
    expect(await page.getByTestId('password-input').inputValue()).toBe('sai-mat-khau');
  });

  it('sets a first password, with the rules shown while typing', async () => {
    const page = await newComputer();
    await signIn(page, 'tg.minh', 'phieu-2026');
    await page.waitForURL(/\/doi-mat-khau$/);
    await page.getByTestId('new-password-input').fill('minh2026');
    await expect.poll(() => page.getByTestId('rule-name').getAttribute('data-met')).toBe('false');
    await page.getByTestId('save-button').click();
    await expect.poll(() => text(page, 'new-password-error')).toBe('Cần ít nhất 10 ký tự — gõ thêm rồi bấm Lưu lại.');

    await page.getByTestId('new-password-input').fill('Hoctot-2026');
    await page.getByTestId('confirm-input').fill('Hoctot-2026');
    await page.getByTestId('save-button').click();
    await page.waitForURL(`${server.url}/`);
    expect(await text(page, 'flash')).toContain('Đã lưu mật khẩu mới — nhớ ghi vào sổ.');
  });

  it('meets the device limit, signs another device out, and that device learns why', async () => {
    const first = await newComputer();
    await signIn(first, 'gv.lan', 'Lop4A-Norvanta');
    await first.waitForURL(`${server.url}/`);
    const second = await newComputer();
    await signIn(second, 'gv.lan', 'Lop4A-Norvanta');
    await second.waitForURL(`${server.url}/`);

    const third = await newComputer();
    await signIn(third, 'gv.lan', 'Lop4A-Norvanta');
    await third.waitForURL(/\/thiet-bi$/);
    expect(await text(third, 'device-max')).toBe('Tối đa 2 máy cùng lúc');
    await expect.poll(() => third.getByTestId('device-row').count()).toBeGreaterThanOrEqual(2);

    // Without a choice nothing is sent.
    await third.getByTestId('sign-out-device-button').click();
    expect(await text(third, 'devices-pick')).toBe('Chọn một máy ở trên trước.');

    await third.getByTestId('device-row').first().click();
    await third.getByTestId('sign-out-device-button').click();
    await third.waitForURL(`${server.url}/`);

    // The most recently used device was the second one: it is signed out and told why.
    await second.reload();
    await second.waitForURL(/\/dang-nhap$/);
    expect(await text(second, 'signed-out-banner')).toContain('Máy này đã bị đăng xuất vì tài khoản vừa đăng nhập ở máy khác');
    await first.reload();
    expect(await first.getByTestId('viewer-name').innerText()).toBe('Nguyễn Thị Lan');
  });

  it('slows down repeated wrong passwords', async () => {
    const page = await newComputer();
    await signIn(page, 'tg.minh', 'sai-1');
    for (let attempt = 2; attempt <= 5; attempt++) {
      await page.getByTestId('password-input').fill(`sai-${attempt}`);
      await page.getByTestId('submit-button').click();
      await expect.poll(() => text(page, 'signin-alert')).toContain('Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.');
    }
    await page.getByTestId('password-input').fill('Hoctot-2026');
    await page.getByTestId('submit-button').click();
    await expect.poll(() => text(page, 'signin-alert')).toContain('Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.');
  });
});
