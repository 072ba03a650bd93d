import { nameWords } from '@norvanta/classroom-kit/names/givenName';

/**
 * The letters of a person's badge: the first letters of the family name and the given name
 * ("Nguyễn Thị Lan" → "NL"); one letter for a one-word name; nicknames in parentheses and
 * trailing initials are not name words.
 */
export function initialsOf(fullName: string): string {
  const words = nameWords(fullName).filter((word) => !/^\p{Lu}\.$/u.test(word));
  const first = words[0];
  if (first === undefined) return '';
  const last = words.length > 1 ? words[words.length - 1] : undefined;
  const letter = (word: string) => (Array.from(word)[0] ?? '').toLocaleUpperCase('vi');
  return letter(first) + (last === undefined ? '' : letter(last));
}
