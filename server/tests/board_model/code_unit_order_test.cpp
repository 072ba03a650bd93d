#include "board_model/code_unit_order.h"

#include <gtest/gtest.h>

#include <string>

namespace norvanta::collab {
namespace {

TEST(CodeUnitOrder, SortsLikeUtf16Strings) {
  struct Case {
    std::string a, b;
    bool less;
  };
  const Case cases[] = {
      {"", "a", true},
      {"a", "", false},
      {"abc", "abd", true},
      {"ab", "abc", true},
      {"0lz", "0lzz", true},
      {"Z", "a", true},
      {"\xc3\xa9", "z", false},                      // é after ASCII
      {"\xef\xbf\xbf", "\xf0\x9f\x98\x80", false},   // U+FFFF after U+1F600: surrogates come first in UTF-16
      {"\xf0\x9f\x98\x80", "\xee\x80\x80", true},    // U+1F600 before U+E000
      {"\xed\x9f\xbf", "\xf0\x90\x80\x80", true},    // U+D7FF before U+10000
      {"\xf0\x90\x80\x80", "\xf0\x90\x80\x81", true},
      {"x\xc3\xa9", "x\xc3\xa8", false},             // parting inside a two-byte character
      {"\xe2\x82\xac" "1", "\xe2\x82\xac" "2", true},
      {"same", "same", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lessByCodeUnit(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace norvanta::collab
