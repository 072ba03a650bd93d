import { describe, expect, it } from 'vitest';
import { SIGNED_OUT_KEYS } from '../app/session';
import { APP_TABLE, keysOf, type AppKey } from './appTable';
import { initI18n } from './i18n';
import { appT } from './useT';

const tableKeys = keysOf(APP_TABLE);

describe('the application table', () => {
  it('words every signed-out reason', () => {
    const t = appT();
    expect(Object.values(SIGNED_OUT_KEYS).filter((key) => !tableKeys.includes(key))).toEqual([]);
    expect(t(SIGNED_OUT_KEYS.USER_CHOICE as AppKey)).toBe(
      'Máy này đã bị đăng xuất vì tài khoản vừa đăng nhập ở máy khác',
    );
  });
});

describe('texts', () => {
  it('fills placeholders as plain text', () => {
    const t = appT();
    expect(t('s15.notSchool', { school: 'Trường <A> & "B"' })).toBe('Không phải Trường <A> & "B"?');
    expect(t('s17.sameLabel', { label: 'Chrome trên Windows', n: 2 })).toBe('Chrome trên Windows · máy 2');
  });

  it('shows a key the table lacks as the key itself', () => {
    const t = appT();
    expect(t('s15.nope' as AppKey)).toBe('s15.nope');
  });

  it('is initialised once, in Vietnamese, with the kit tables in both languages', () => {
    const first = initI18n();
    expect(initI18n()).toBe(first);
    expect(first.language).toBe('vi');
    for (const lng of ['vi', 'en']) {
      for (const ns of ['room', 'records', 'review']) expect(first.hasResourceBundle(lng, ns)).toBe(true);
    }
  });
});
