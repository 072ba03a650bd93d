/*
 * Parses and orders semantic versions. parseSemanticVersion first removes the build part after the
 * first '+', then the pre-release part after the first '-', and then requires three numeric core
 * parts. compareVersions orders by the numbers first and then by pre-release identifiers through
 * compareIdentifiers.
 */
#include "capnhat/rules/semantic_version.h"

#include <charconv>

namespace norvanta::host::capnhat {

namespace {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<unsigned long long> number(std::string_view s) {
  // Refuses leading zeros such as "01", and from_chars refuses values above unsigned long long.
  if (!isDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always yields at least one part and keeps empty parts; for example "1..2" gives "1", "" and "2",
// which the callers reject.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumber = isDigits(a);
  const bool bNumber = isDigits(b);
  // Numeric identifiers compare by length and then as text, so digits of any length need no
  // conversion: "9" < "10" and "12" < "19".
  if (aNumber && bNumber) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  // A numeric identifier sorts before an alphanumeric one, for example "1" < "alpha".
  if (aNumber != bNumber) return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  SemanticVersion v;
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!isIdentifier(part)) return std::nullopt;
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The build part is already gone here, so a '-' inside the build is not taken as a pre-release.
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!isIdentifier(part) || (isDigits(part) && part.size() > 1 && part.front() == '0')) return std::nullopt;
      v.preRelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // When both lists are empty the versions are equal. Otherwise "1.0.0-rc" compares false against
  // true and sorts before "1.0.0".
  if (a.preRelease.empty() || b.preRelease.empty()) {
    return a.preRelease.empty() <=> b.preRelease.empty();  // the release sorts after its pre-releases
  }
  const size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < common; ++i) {
    if (auto c = compareIdentifiers(a.preRelease[i], b.preRelease[i]); c != 0) return c;
  }
  // All shared identifiers tie, so the longer list is larger: "1.0.0-a" < "1.0.0-a.1".
  return a.preRelease.size() <=> b.preRelease.size();
}

}  // namespace norvanta::host::capnhat
