#include "rules/media_permission.h"

#include <array>
#include <string>

namespace norvanta::host {

namespace {
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

bool grantsMediaSilently(PermissionKind kind, std::string_view uri, std::string_view contentHost,
                         std::string_view contentScheme) {
  if (kind != PermissionKind::Microphone && kind != PermissionKind::Camera) return false;
  const std::string ownScheme = std::string(contentScheme) + "://";
  const std::array<std::string_view, 3> prefixes = {"http://", "https://", ownScheme};
  for (auto prefix : prefixes) {
    if (!uri.starts_with(prefix)) continue;
    const auto rest = uri.substr(prefix.size());
    const auto end = rest.find_first_of("/?#");
    const auto host = rest.substr(0, end);
    return equalsIgnoringAsciiCase(host, contentHost);
  }
  return false;
}

}  // namespace norvanta::host
