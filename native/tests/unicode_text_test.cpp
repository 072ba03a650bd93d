/*
 * Tests check the two code-point classifiers against listed characters, that splitting and
 * trimming treat non-ASCII spaces such as U+3000, U+00A0 and U+2028 like an ASCII space, and that
 * the case helpers change only the bytes A–Z.
 */
#include "text/unicode_text.h"

#include <gtest/gtest.h>

using namespace norvanta::text;

TEST(UnicodeText, WhitespaceAndControlsByCodePoint) {
  for (char32_t c : {U'\t', U'\n', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(isUnicodeWhitespace(c)) << static_cast<unsigned>(c);
  }
  // U+200B and U+FEFF are not in the White_Space set, so a zero-width space or byte order mark
  // stays inside a token instead of splitting it.
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u1EBF'}) EXPECT_FALSE(isUnicodeWhitespace(c)) << static_cast<unsigned>(c);
  // U+0085 is listed both here and as whitespace: it is a C1 control that also has the White_Space
  // property.
  for (char32_t c : {U'\0', U'\x1F', U'\x7F', U'\u0085', U'\u009F'}) EXPECT_TRUE(isControl(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'~', U'\u00A0', U'\u200E'}) EXPECT_FALSE(isControl(c)) << static_cast<unsigned>(c);
}

TEST(UnicodeText, SplitsAndTrimsOnEveryUnicodeSpace) {
  // The literal is broken after \xA0 because "\xA0c" would read c as a further hex digit of the
  // escape; the multibyte spaces separate tokens just as the leading spaces and the tab do.
  EXPECT_EQ(splitOnWhitespace("  --a\xE3\x80\x80--b\xC2\xA0" "c\t"),
            (std::vector<std::string>{"--a", "--b", "c"}));
  EXPECT_TRUE(splitOnWhitespace(" \xE2\x80\xA8 ").empty());
  EXPECT_EQ(trimWhitespace(U"\u3000 Ph\u00F2ng 1\u00A0"), U"Ph\u00F2ng 1");
  EXPECT_EQ(trimWhitespace(U"\u2028"), U"");
}

TEST(UnicodeText, AsciiCaseOnly) {
  // The bytes of É pass through unchanged, and '@', '[' and '`' sit right next to A–Z or a–z, so
  // they show the range ends exactly at A and Z.
  EXPECT_EQ(asciiLower("Content-TYPE: \xC3\x89 Z@[`"), "content-type: \xC3\x89 z@[`");
  EXPECT_TRUE(equalsIgnoringAsciiCase("LocalHost", "localhost"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("localhost", "localhost."));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
}
