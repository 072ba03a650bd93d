/*
 * Tests parseSemanticVersion and compareVersions through order(), which parses two strings and
 * compares them. The tests check a whole ascending chain pairwise, check that build metadata does
 * not affect the order, and list strings that must not parse at all.
 */
#include "capnhat/rules/semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace norvanta::host::capnhat;

namespace {

// Both strings must parse for the comparison to be meaningful; the expectation names the pair that
// did not.
std::strong_ordering order(const std::string& a, const std::string& b) {
  const auto x = parseSemanticVersion(a);
  const auto y = parseSemanticVersion(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  return compareVersions(*x, *y);
}

}  // namespace

TEST(SemanticVersion, OrdersAscendingChainIncludingPreReleases) {
  const std::vector<std::string> ascending = {
      "0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",
      "1.2.0",         "1.10.0",       "2.0.0-0",       "2.0.0",            "10.0.0"};
  // Comparing every pair makes the index order the expected result. For example, i=1
  // ("1.0.0-alpha") and j=8 ("1.0.0") must give less, so a pre-release sorts below its release,
  // and "1.0.0-beta.2" sorts below "1.0.0-beta.11" because numeric identifiers compare as numbers.
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(order(ascending[i], ascending[j]), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemanticVersion, IgnoresBuildMetadataInTheOrder) {
  EXPECT_EQ(order("1.2.3+build.7", "1.2.3"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.2.3-rc.1+x", "1.2.3-rc.1+y"), std::strong_ordering::equal);
}

// Refused: leading zeros in numeric parts, an empty or zero-led numeric pre-release identifier,
// empty identifiers, an empty build part, underscores, a leading space, a "v" prefix, and a part
// too large to fit.
TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01",
                           "1.0.0-a..b", "1.0.0+", "1.0.0-a_b", "-1.0.0", "1.0.x", " 1.0.0", "1.0.0/../x",
                           "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parseSemanticVersion(text).has_value()) << '"' << text << '"';
  }
}
