import { describe, expect, it } from 'vitest';
import shared from '../../../../conformance/names.json';
import { familyName, givenName, nameWords } from './givenName';

// The server names people by the same rules; both read these vectors.
describe('givenName', () => {
  it.each(shared.cases)('$fullName', ({ fullName, given, student, family }) => {
    expect(givenName(fullName)).toBe(given);
    expect(givenName(fullName, true)).toBe(student);
    expect(familyName(fullName)).toBe(family);
  });

  it('drops nested parenthesised parts from the words', () => {
    expect(nameWords('Phạm Hà (cô (bé) Hà) Thu')).toEqual(['Phạm', 'Hà', 'Thu']);
  });
});
