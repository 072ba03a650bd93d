// GraphQL requests My Day makes in its first two minutes with a live session, counted in
// Chromium against the school server, beside what the polling rule allows
// (a read at once, then one every 10 s while a session is open).
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const port = 58183;
const windowMs = Number(process.argv[2] ?? 120) * 1000;
const dir = mkdtempSync(join(tmpdir(), 'norvanta-bench-'));
const server = spawn(join(root, 'build/bin/norvanta-school-server'), ['--port', String(port), '--data', join(dir, 'data'),
  '--now', '2026-12-14T09:00:00+07:00'], { stdio: 'ignore' });
const url = `http://127.0.0.1:${port}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
try {
  for (let i = 0; i < 100; i++) { try { if ((await fetch(`${url}/edu/static/school-logo.svg`)).ok) break; } catch {} await sleep(100); }
  const page = await browser.newPage();
  await page.goto(`${url}/`);
  await page.getByTestId('code-input').fill('demo');
  await page.waitForFunction(() => !document.querySelector('[data-testid="next-button"]')?.disabled);
  await page.getByTestId('next-button').click();
  await page.getByTestId('username-input').fill('gv.lan');
  await page.getByTestId('password-input').fill('Lop4A-Norvanta');
  const counts = new Map();
  let counting = false;
  page.on('request', (request) => {
    if (!counting || !request.url().endsWith('/edu/graphql')) return;
    const name = /"operationName":"(\w+)"/.exec(request.postData() ?? '')?.[1] ?? '?';
    counts.set(name, (counts.get(name) ?? 0) + 1);
  });
  await page.getByTestId('submit-button').click();
  await page.waitForURL(`${url}/`);
  counting = true;
  const started = Date.now();
  await page.getByTestId('my-day').waitFor();
  await sleep(windowMs - (Date.now() - started));
  const total = [...counts.values()].reduce((a, b) => a + b, 0);
  const rule = 1 + Math.floor(windowMs / 10_000);
  console.log(`My Day, first ${windowMs / 1000} s after sign-in, one session open`);
  console.log(`  GraphQL requests in all: ${total}`);
  for (const [name, n] of [...counts].sort()) console.log(`    ${name.padEnd(32)} ${n}`);
  console.log(`  ClassroomMyDay reads: ${counts.get('ClassroomMyDay') ?? 0} (the polling rule allows ${rule}: one at once, then every 10 s)`);
} finally {
  await browser.close();
  server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
