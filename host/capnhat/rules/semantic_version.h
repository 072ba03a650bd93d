#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release and build part) and their order.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::host::capnhat {

struct SemanticVersion {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored by the order
};

// Parses strictly (no leading "v", no leading zeros in numbers); nullopt when not a version.
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

// Precedence: numbers first, then a pre-release sorts before its release; pre-release identifiers
// compare numerically when both are numbers, numbers before words, and a longer list wins a tie.
std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace norvanta::host::capnhat
