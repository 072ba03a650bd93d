/*
 * Grants microphone or camera requests without asking when the requesting origin's host equals the
 * content host. The host is reached through http, https or the host's own content scheme. Every
 * other kind of permission, and any other origin, falls through to false.
 */
#include "rules/media_permission.h"

#include <array>
#include <string>

#include "text/unicode_text.h"

namespace norvanta::host {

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
    return text::equalsIgnoringAsciiCase(host, contentHost);
  }
  return false;
}

}  // namespace norvanta::host
