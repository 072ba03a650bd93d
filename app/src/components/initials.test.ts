import { describe, expect, it } from 'vitest';
import { initialsOf } from './initials';

describe('initialsOf', () => {
  it.each([
    ['Nguyễn Thị Lan', 'NL'],
    ['đặng văn ánh', 'ĐÁ'],
    ['Phạm Hà (cô Hà)', 'PH'],
    ['Trần Văn Minh B.', 'TM'],
    ['Lan', 'L'],
    ['  ', ''],
  ])('%s → %s', (name, expected) => {
    expect(initialsOf(name)).toBe(expected);
  });
});
