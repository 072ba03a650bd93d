/**
 * How a person is named in a sentence. Full names are Vietnamese order: family name first,
 * given name last. A parenthesised part ("Phạm Hà (cô Hà)") is a nickname and never a name
 * word; trailing initials ("Trần Văn Minh B.") only tell namesakes apart.
 */

const INITIAL_RE = /^\p{Lu}\.?$/u;
const MIDDLE_MARKERS = new Set(['thị', 'văn']);

/** The words of a full name, without parenthesised parts. */
export function nameWords(fullName: string): string[] {
  let depth = 0;
  let plain = '';
  for (const char of fullName) {
    if (char === '(') {
      depth += 1;
      plain += ' ';
    } else if (char === ')' && depth > 0) {
      depth -= 1;
      plain += ' ';
    } else if (depth === 0) {
      plain += char;
    }
  }
  return plain.split(/\s+/u).filter((word) => word !== '');
}

/** The name words without trailing initials (a one-word name keeps its word). */
function coreWords(fullName: string): string[] {
  const words = nameWords(fullName);
  while (words.length > 1 && INITIAL_RE.test(words[words.length - 1] ?? '')) words.pop();
  return words;
}

/**
 * The name a person is called by. Adults: the last word. Students: the last two words, without
 * a leading "thị" or "văn" (a middle-name marker, not part of what a child is called).
 */
export function givenName(fullName: string, student = false): string {
  const words = coreWords(fullName);
  if (!student) return words[words.length - 1] ?? '';
  const lastTwo = words.slice(-2);
  if (lastTwo.length === 2 && MIDDLE_MARKERS.has((lastTwo[0] ?? '').toLocaleLowerCase('vi'))) {
    lastTwo.shift();
  }
  return lastTwo.join(' ');
}

/** The family name: the first word ("" for an empty name). */
export function familyName(fullName: string): string {
  return nameWords(fullName)[0] ?? '';
}
