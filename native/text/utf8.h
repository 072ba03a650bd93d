#pragma once
// UTF-8 reading and writing for everything that looks inside strings: the host's rules, the
// server's name and password rules, board text and sort order. Ill-formed input is read the way
// the interface's TextDecoder reads it: each maximal ill-formed subpart becomes one U+FFFD, so
// counts and comparisons agree with what the clients see.
#include <cstddef>
#include <string>
#include <string_view>

namespace norvanta::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct CodePointRead {
  char32_t value = kReplacementCharacter;  // U+FFFD when ill-formed
  std::size_t length = 0;                  // bytes taken, at least 1 (0 only at the end)
  bool wellFormed = false;
};

// The code point that starts at byte `at` of `text`.
CodePointRead readCodePoint(std::string_view text, std::size_t at);

std::u32string decodeUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);
std::string encodeUtf8(std::u32string_view text);

bool isWellFormedUtf8(std::string_view text);
bool isContinuationByte(char byte);

// Length in UTF-16 code units, as the interface's string length counts it.
std::size_t utf16Length(std::string_view text);

// At most `maxCodePoints` code points, never splitting one.
std::string cutToCodePoints(std::string_view text, std::size_t maxCodePoints);

}  // namespace norvanta::text
