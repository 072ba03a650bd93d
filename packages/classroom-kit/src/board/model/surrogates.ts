/**
 * Text positions are UTF-16 code-unit indices. An edge between the two halves of a surrogate pair
 * would cut a character in two (and the pieces would no longer spell the box's text), so such an
 * edge is moved one position: `dir` +1 past the character, −1 before it.
 */
export function safeEdge(text: string, i: number, dir: 1 | -1): number {
  if (i <= 0 || i >= text.length) return i;
  const cp = text.codePointAt(i - 1);
  return cp !== undefined && cp > 0xffff ? i + dir : i;
}
