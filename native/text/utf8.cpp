/*
 * Decodes UTF-8 with readCodePoint, which takes a continuation count and a first-continuation
 * range from leadOf and then checks the following bytes. decodeUtf8, isWellFormedUtf8, utf16Length
 * and cutToCodePoints each step through the text by the length readCodePoint reports, so all four
 * split ill-formed bytes into the same parts. appendUtf8 and encodeUtf8 write the reverse
 * direction and replace values UTF-8 cannot carry with U+FFFD.
 */
#include "text/utf8.h"

namespace norvanta::text {

namespace {

// Bytes after the lead byte and the range the first of them must fall in; the narrowed ranges
// after E0, ED, F0 and F4 leave out overlong forms, surrogates and values above U+10FFFF.
struct LeadByte {
  // Count of continuation bytes after the lead, or −1 when the byte cannot start a sequence.
  int continuation;
  // Inclusive bounds for the first continuation byte only.
  unsigned char low;
  unsigned char high;
};

LeadByte leadOf(unsigned char b) {
  // C0 and C1 are left out because they could only encode overlong forms of ASCII. F5–FF and the
  // continuation bytes 80–BF fall through to −1.
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  // For example, ED A0 80 fails at A0, so only the lead is consumed. A0 and 80 are then each read
  // as a lone continuation, which gives the three U+FFFD the tests expect.
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

}  // namespace

CodePointRead readCodePoint(std::string_view text, std::size_t at) {
  // Reading at or past the end reports length 0. The loops below never reach it, because they run
  // only while i < size.
  if (at >= text.size()) return {kReplacementCharacter, 0, false};
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadByte shape = leadOf(lead);
  if (shape.continuation < 0) return {kReplacementCharacter, 1, false};

  // The mask keeps the lead's payload bits: 0x1F for one continuation, 0x0F for two, 0x07 for
  // three. For C3 that is 0x03.
  char32_t value = lead & (0x3F >> shape.continuation);
  unsigned char low = shape.low;
  unsigned char high = shape.high;
  std::size_t length = 1;
  for (int k = 0; k < shape.continuation; ++k) {
    // The returned length covers the lead and every continuation already accepted, so a truncated
    // sequence such as a final E2 82 becomes a single U+FFFD of length 2.
    if (at + length >= text.size()) return {kReplacementCharacter, length, false};
    const auto b = static_cast<unsigned char>(text[at + length]);
    // The offending byte is not consumed and is read again as the start of the next code point: E2
    // 28 A1 gives U+FFFD, '(' and U+FFFD.
    if (b < low || b > high) return {kReplacementCharacter, length, false};
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (b & 0x3F);
    ++length;
    // Only the first continuation has a narrowed range; later ones take any 80–BF.
    low = 0x80;
    high = 0xBF;
  }
  return {value, length, true};
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  // Each read takes at least one byte, so there are never more code points than bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePointRead read = readCodePoint(text, i);
    out.push_back(read.value);
    i += read.length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so the output always decodes cleanly.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0|0x03 = C3, then 0x80|0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const CodePointRead read = readCodePoint(text, i);
    if (!read.wellFormed) return false;
    i += read.length;
  }
  return true;
}

// Tests only the 10xxxxxx bit pattern; it does not consult leadOf or readCodePoint.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const CodePointRead read = readCodePoint(text, i);
    // Code points above U+FFFF take a surrogate pair in UTF-16. Each U+FFFD from ill-formed input
    // counts as one unit.
    units += read.value > 0xFFFF ? 2 : 1;
    i += read.length;
  }
  return units;
}

std::string cutToCodePoints(std::string_view text, std::size_t maxCodePoints) {
  std::size_t i = 0;
  // One read counts as one code point, so an ill-formed part counts once, as in decodeUtf8. Its
  // original bytes are kept, not replaced with U+FFFD.
  for (std::size_t count = 0; i < text.size() && count < maxCodePoints; ++count) {
    i += readCodePoint(text, i).length;
  }
  return std::string(text.substr(0, i));
}

}  // namespace norvanta::text
