/*
 * Picks the key of the file that answers a request path by trying candidate keys in a fixed order
 * against the caller's exists predicate. The first key found wins, so any address that names no
 * file ends at the start page.
 */
#include "web/content_lookup.h"

#include <array>

namespace norvanta::web {

std::optional<std::string> resolveContentPath(std::string_view requestPath,
                                              const std::function<bool(std::string_view)>& exists) {
  std::string path(requestPath);
  // An empty path or a bare "/" asks for the start page directly.
  if (path.empty() || path == "/") path = std::string(kStartPage);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');

  std::string withoutSlash = path;
  while (withoutSlash.size() > 1 && withoutSlash.ends_with('/')) withoutSlash.pop_back();

  const std::array<std::string, 4> candidates = {
      path,
      withoutSlash + ".html",
      withoutSlash + "/index.html",
      std::string(kStartPage),
  };
  for (const auto& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// The match is case-sensitive, so ".HTML" does not count.
bool isHtmlPath(std::string_view path) { return path.ends_with(".html"); }

}  // namespace norvanta::web
