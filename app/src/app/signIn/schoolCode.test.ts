import { describe, expect, it } from 'vitest';
import { CODE_RE, canProceed, codeStateOf, normalizeCode, type SchoolLookup } from './schoolCode';

const answer = (code: string, result: SchoolLookup['result']): SchoolLookup => ({
  code,
  result,
  school: result === 'found' ? { code, name: 'Trường thử', logoUrl: null } : null,
  retrying: false,
});

describe('school code syntax', () => {
  it.each([
    ['demo', true],
    ['th-hoa-binh', true],
    ['a', true],
    ['9', true],
    ['a'.repeat(63), true],
    ['a'.repeat(64), false],
    ['', false],
    ['-demo', false],
    ['demo-', false],
    ['-', false],
    ['Demo', false],
    ['de mo', false],
    ['de_mo', false],
    ['trường', false],
  ])('%j valid: %s', (code, valid) => {
    expect(CODE_RE.test(code)).toBe(valid);
  });

  it('normalises by trimming and lower-casing', () => {
    expect(normalizeCode('  TH-Hoa-Binh \t')).toBe('th-hoa-binh');
    expect(normalizeCode('   ')).toBe('');
  });
});

describe('codeStateOf and canProceed', () => {
  it.each<[string, string, SchoolLookup | null, string, string | null, boolean]>([
    ['empty', '', null, 'idle', 's15.codeHint', false],
    ['only spaces', '   ', answer('demo', 'found'), 'idle', 's15.codeHint', false],
    ['bad syntax', 'de_mo', null, 'bad', 's15.codeNotFound', false],
    ['not looked up yet', 'demo', null, 'sending', 's15.codeSearching', false],
    ['answer for another code', 'demo', answer('dem', 'found'), 'sending', 's15.codeSearching', false],
    ['found', 'demo', answer('demo', 'found'), 'ok', null, true],
    ['found, typed in capitals', ' DEMO ', answer('demo', 'found'), 'ok', null, true],
    ['missing', 'demo', answer('demo', 'missing'), 'bad', 's15.codeNotFound', false],
    ['offline', 'demo', answer('demo', 'offline'), 'offline', 's15.codeOffline', true],
    ['server failure', 'demo', answer('demo', 'server'), 'server', 's15.codeServer', true],
    ['offline for another code', 'demo2', answer('demo', 'offline'), 'sending', 's15.codeSearching', false],
  ])('%s', (_what, code, lookup, state, key, proceed) => {
    expect(codeStateOf(code, lookup)).toEqual({ state, key });
    expect(canProceed(code, lookup)).toBe(proceed);
  });
});
