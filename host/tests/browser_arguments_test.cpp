#include "rules/browser_arguments.h"

#include <gtest/gtest.h>

using namespace norvanta::host;

struct BrowserArgumentsCase {
  std::optional<std::string> current;
  std::string expected;
  std::optional<std::string> language;
};

TEST(BrowserArguments, KeepsTheUsersLanguageOrAddsVietnamese) {
  const std::vector<BrowserArgumentsCase> cases = {
      BrowserArgumentsCase{std::nullopt, "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --lang=vi", "vi"},
      BrowserArgumentsCase{"", "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --lang=vi", "vi"},
      BrowserArgumentsCase{"--foo", "--foo --lang=vi", "vi"},
      BrowserArgumentsCase{"--lang=en --foo", "--lang=en --foo", "en"},
      // Unicode white space separates arguments too (U+3000 ideographic space).
      BrowserArgumentsCase{"--foo\xE3\x80\x80--lang=fr", "--foo\xE3\x80\x80--lang=fr", "fr"},
      // A bare "--lang=" is seven characters and counts as a choice.
      BrowserArgumentsCase{"--lang=", "--lang=", ""},
      // Only a token that begins with it counts.
      BrowserArgumentsCase{"x--lang=en", "x--lang=en --lang=vi", "vi"},
      // Blank but set: kept as the base.
      BrowserArgumentsCase{"  ", "   --lang=vi", "vi"},
  };
  for (const auto& c : cases) {
    const auto result = rewriteBrowserArguments(c.current);
    EXPECT_EQ(result, c.expected) << c.current.value_or("<unset>");
    EXPECT_EQ(browserLanguageOf(result), c.language) << result;
  }
}
