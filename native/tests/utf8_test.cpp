#include "text/utf8.h"

#include <gtest/gtest.h>

#include <vector>

using namespace norvanta::text;

namespace {

struct DecodeCase {
  std::string bytes;
  std::u32string codePoints;
  std::size_t utf16Units;
};

// Expected values are what the interface's TextDecoder gives for the same bytes: one U+FFFD per
// maximal ill-formed subpart.
const std::vector<DecodeCase> kDecodeCases = {
    {"", U"", 0},
    {"a", U"a", 1},
    {"\xC3\xA9", U"\u00E9", 1},
    {"\xE1\xBA\xBF", U"\u1EBF", 1},
    {"\xF0\x9F\x98\x80", U"\U0001F600", 2},
    {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", 2},
    {"\xED\x9F\xBF", U"\uD7FF", 1},
    {"\xEF\xBF\xBD", U"\uFFFD", 1},
    {"\xC0\xAF", U"\uFFFD\uFFFD", 2},                      // overlong '/'
    {"\xC1\xBF", U"\uFFFD\uFFFD", 2},
    {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", 3},            // overlong, three bytes
    {"\xE0\x9F\xBF", U"\uFFFD\uFFFD\uFFFD", 3},
    {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", 3},            // a surrogate
    {"\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // overlong, four bytes
    {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // above U+10FFFF
    {"\xF5\x80", U"\uFFFD\uFFFD", 2},
    {"\xFF", U"\uFFFD", 1},
    {"\x80", U"\uFFFD", 1},                                // a continuation byte alone
    {"\xC3", U"\uFFFD", 1},                                // cut at the end
    {"\xE2\x82", U"\uFFFD", 1},                            // cut after two of three bytes: one U+FFFD
    {"\xE2\x82" "a", U"\uFFFD" "a", 2},
    {"\xF0\x9F\x98x", U"\uFFFDx", 2},
    {"\xE2\x28\xA1", U"\uFFFD(\uFFFD", 3},
    {"a\xFF" "b", U"a\uFFFD" "b", 3},
    {std::string("a\0b", 3), std::u32string(U"a\0b", 3), 3},
};

}  // namespace

TEST(Utf8, DecodesAsTheInterfaceDoes) {
  for (const auto& c : kDecodeCases) {
    EXPECT_EQ(decodeUtf8(c.bytes), c.codePoints) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf16Length(c.bytes), c.utf16Units) << testing::PrintToString(c.bytes);
    EXPECT_EQ(isWellFormedUtf8(c.bytes), encodeUtf8(c.codePoints) == c.bytes) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ReadsOneCodePointAndTheBytesItTook) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82";
  const std::vector<std::tuple<std::size_t, char32_t, std::size_t, bool>> cases = {
      {0, U'a', 1, true},
      {1, U'\u00E9', 2, true},
      {2, U'\uFFFD', 1, false},  // inside a character
      {3, U'\U0001F600', 4, true},
      {7, U'\uFFFD', 2, false},  // the cut character's whole start
      {9, U'\uFFFD', 0, false},  // the end
  };
  for (const auto& [at, value, length, wellFormed] : cases) {
    const CodePointRead read = readCodePoint(text, at);
    EXPECT_EQ(read.value, value) << at;
    EXPECT_EQ(read.length, length) << at;
    EXPECT_EQ(read.wellFormed, wellFormed) << at;
  }
}

TEST(Utf8, EncodesWellFormedUtf8Only) {
  for (const auto& c : kDecodeCases) {
    const std::string encoded = encodeUtf8(c.codePoints);
    EXPECT_TRUE(isWellFormedUtf8(encoded));
    EXPECT_EQ(decodeUtf8(encoded), c.codePoints);
    if (isWellFormedUtf8(c.bytes)) {
      EXPECT_EQ(encoded, c.bytes);
    }
  }
  // Code points UTF-8 cannot carry are written as U+FFFD.
  EXPECT_EQ(encodeUtf8(U"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(encodeUtf8(std::u32string(1, char32_t{0x110000})), "\xEF\xBF\xBD");
  std::string appended = "x";
  appendUtf8(appended, U'\u1EA1');
  EXPECT_EQ(appended, "x\xE1\xBA\xA1");
}

TEST(Utf8, CutsByCodePointNeverInsideOne) {
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"Ph\xC3\xB2ng", 3, "Ph\xC3\xB2"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
      {"ab", 5, "ab"},
      {"ab", 0, ""},
      {"\xE2\x82" "ab", 2, "\xE2\x82" "a"},  // an ill-formed part counts once, as it decodes
      {"\x80\x80" "a", 2, "\x80\x80"},
  };
  for (const auto& [text, max, cut] : cases) {
    EXPECT_EQ(cutToCodePoints(text, max), cut) << testing::PrintToString(text) << " " << max;
  }
}
