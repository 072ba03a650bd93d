// The demo teacher signed in through the sign-in screens of a page, landing on My Day.
import { expect } from 'vitest';
import type { Page } from 'playwright-core';
import type { RunningSchoolServer } from './schoolServer';

export async function signInDemoTeacher(page: Page, server: RunningSchoolServer): Promise<void> {
  await page.goto(`${server.url}/`);
  await page.getByTestId('code-input').fill('demo');
  await expect.poll(() => page.getByTestId('next-button').isEnabled()).toBe(true);
  await page.getByTestId('next-button').click();
  await page.getByTestId('username-input').fill('gv.lan');
  await page.getByTestId('password-input').fill('Lop4A-Norvanta');
  await page.getByTestId('submit-button').click();
  await page.getByTestId('my-day').waitFor();
}
