/*
 * Classifies code points, trims UTF-32 text and splits UTF-8 text on the White_Space set, and
 * lowercases ASCII bytes only. Splitting decodes through decodeUtf8 and re-encodes each token with
 * encodeUtf8, so an ill-formed input byte comes out of a token as the encoded U+FFFD, not as the
 * original byte.
 */
#include "text/unicode_text.h"

namespace norvanta::text {

bool isUnicodeWhitespace(char32_t c) {
  // 0x09–0x0D is tab, line feed, vertical tab, form feed and carriage return.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// This covers the C0 range, DEL and the C1 range.
bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::u32string trimWhitespace(std::u32string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isUnicodeWhitespace(text[begin])) ++begin;
  while (end > begin && isUnicodeWhitespace(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

std::vector<std::string> splitOnWhitespace(std::string_view text) {
  std::vector<std::string> tokens;
  std::u32string current;
  for (char32_t c : decodeUtf8(text)) {
    // A run of separators only clears an already empty token, so runs and leading or trailing
    // spaces never yield empty strings.
    if (isUnicodeWhitespace(c)) {
      if (!current.empty()) tokens.push_back(encodeUtf8(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(encodeUtf8(current));
  return tokens;
}

// Every byte of a multibyte UTF-8 sequence is 0x80 or above, so non-ASCII characters are never
// altered.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Lengths must match first, since ASCII folding never changes the byte count.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace norvanta::text
