import { describe, expect, it } from 'vitest';
import { SIGNED_OUT_KEYS } from '../app/session';
import { APP_TABLE, keysOf, type AppKey } from './appTable';
import { initI18n } from './i18n';
import keyCatalogue from './keyCatalogue.json';
import { appT } from './useT';

const tableKeys = keysOf(APP_TABLE);
const catalogue = new Set(keyCatalogue.app);
const groupOf = (key: string) => (key.includes('.') ? key.slice(0, key.indexOf('.')) : '(top level)');
const catalogueGroup = (group: string) => keyCatalogue.app.filter((key) => groupOf(key) === group);

describe('the application table', () => {
  it('holds only catalogued keys', () => {
    expect(tableKeys.filter((key) => !catalogue.has(key))).toEqual([]);
  });

  it.each(['boot', 'crash', 'notFound', 's15', 's16', 's17'])('holds every key of group %s', (group) => {
    const written = tableKeys.filter((key) => groupOf(key) === group);
    expect([...written].sort()).toEqual(catalogueGroup(group).sort());
  });

  it('holds the words every screen shares', () => {
    expect(tableKeys.filter((key) => groupOf(key) === '(top level)')).toEqual([
      'brand', 'retry', 'show', 'hide', 'ok', 'notOk',
    ]);
  });

  it('has no empty text', () => {
    const t = appT();
    expect(tableKeys.filter((key) => t(key as AppKey).trim() === '')).toEqual([]);
  });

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

  it('is initialised once, in Vietnamese', () => {
    const first = initI18n();
    expect(initI18n()).toBe(first);
    expect(first.language).toBe('vi');
  });
});
