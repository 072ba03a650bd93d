#pragma once
// The built interface compiled into the executable, decompressed on demand.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::host {

class EmbeddedContent {
 public:
  static bool contains(std::string_view path);
  // The file's bytes, or nullopt when it is not embedded (or its stream is damaged).
  static std::optional<std::string> read(std::string_view path);
  static size_t fileCount();
};

}  // namespace norvanta::host
