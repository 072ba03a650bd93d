/*
 * Normalizes an update package's entry path: it splits on '/', drops empty and "." segments,
 * refuses absolute paths, ".." segments, NUL and backslash, and rejoins the rest with single
 * slashes.
 */
#include "capnhat/rules/archive_entry_path.h"

#include <vector>

namespace norvanta::host::capnhat {

std::optional<std::string> safeEntryPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The loop also runs with start equal to the size, so a trailing empty segment is checked; for
  // example "a//./b/" gives "a/b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (part.find('\0') != std::string_view::npos || part.find('\\') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string joined;
  for (auto part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

}  // namespace norvanta::host::capnhat
