import { describe, expect, it } from 'vitest';
import { familyName, givenName, nameWords } from './givenName';

describe('givenName', () => {
  it.each([
    ['Nguyễn Thị Lan', 'Lan'],
    ['Trần Văn Minh B.', 'Minh'],
    ['Trần Văn Minh B', 'Minh'],
    ['Phạm Hà (cô Hà)', 'Hà'],
    ['Lê (thầy) Văn  An ', 'An'],
    ['Hoa', 'Hoa'],
    ['B.', 'B.'],
    ['', ''],
  ])('adult %j → %j', (fullName, expected) => {
    expect(givenName(fullName)).toBe(expected);
  });

  it.each([
    ['Nguyễn Thị Mai Anh', 'Mai Anh'],
    ['Nguyễn Thị Lan', 'Lan'],
    ['Đặng Văn Đức', 'Đức'],
    ['Lê Minh An', 'Minh An'],
    ['Trần Gia Bảo C.', 'Gia Bảo'],
    ['An', 'An'],
  ])('student %j → %j', (fullName, expected) => {
    expect(givenName(fullName, true)).toBe(expected);
  });

  it('takes the family name from the first word and never from a nickname', () => {
    expect(familyName('Phạm Hà (cô Hà)')).toBe('Phạm');
    expect(familyName('(cô) Phạm Hà')).toBe('Phạm');
    expect(nameWords('Phạm Hà (cô (bé) Hà) Thu')).toEqual(['Phạm', 'Hà', 'Thu']);
  });
});
