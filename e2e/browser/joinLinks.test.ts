// Personal join links opened in Chromium (the browser shell): each kind of session lands where
// it should — the room check of an open class, preparation before it opens, the right refusal.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { joinToken, printedJoinLinks, startSchoolServer, type RunningSchoolServer } from '../support/schoolServer';

let server: RunningSchoolServer;
let browser: Browser;
let links: Map<string, string>;

beforeAll(async () => {
  server = await startSchoolServer();
  links = printedJoinLinks(server.output());
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

async function open(path: string): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1366, height: 820 } });
  const page = await context.newPage();
  await page.goto(`${server.url}${path}`);
  return page;
}

const pathOf = (page: Page) => new URL(page.url()).pathname;

describe('join links in the browser shell', () => {
  it('an open class lands on its room check, signed in as the link’s teacher', async () => {
    const page = await open(`/j/${joinToken(links, 'Toán', 'đang học')}`);
    await expect.poll(() => pathOf(page), { timeout: 20_000 }).toBe('/lop/toan-4a/kiem-tra');
    // The token never stays in the address, and the session is the link's.
    const me = await page.evaluate(() =>
      fetch('/edu/graphql', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'norvanta', 'X-Norvanta-Surface': 'classroom' },
        body: JSON.stringify({ query: '{ me { fullName } }' }),
      }).then((r) => r.json()),
    );
    expect(me.data.me.fullName).toBe('Nguyễn Thị Lan');
  });

  it('a class that opens later today goes to lesson preparation', async () => {
    const page = await open(`/j/${joinToken(links, 'Tiếng Anh', 'sắp học')}`);
    await expect.poll(() => pathOf(page), { timeout: 20_000 }).toMatch(/^\/class\/tieng-anh-5b\/lesson-prep\/\d{4}-\d{2}-\d{2}$/);
  });

  it('refusals say why, and a malformed token never reaches the server', async () => {
    const ended = await open(`/j/${joinToken(links, 'Tiếng Việt', 'đã học')}`);
    await expect.poll(() => ended.getByTestId('join-failure').innerText(), { timeout: 20_000 }).toContain('Buổi học đã kết thúc');
    expect(pathOf(ended)).toBe('/j');

    const early = await open(`/j/${joinToken(links, 'Khoa học', 'sắp học')}`);
    await expect.poll(() => early.getByTestId('join-failure').innerText(), { timeout: 20_000 }).toMatch(/Buổi học mở lúc \d{2}:\d{2}/);
    expect(await early.getByTestId('join-failure').innerText()).toMatch(/Còn (29|30) phút/);

    let graphqlCalls = 0;
    const context = await browser.newContext();
    const bad = await context.newPage();
    bad.on('request', (request) => {
      if (request.url().includes('/edu/graphql') && (request.postData() ?? '').includes('Join')) graphqlCalls++;
    });
    await bad.goto(`${server.url}/j/x`);
    await expect.poll(() => bad.getByTestId('join-failure').innerText()).toContain('Liên kết không đúng hoặc đã hết hạn');
    expect(graphqlCalls).toBe(0);
  });
});
