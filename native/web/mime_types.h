#pragma once
#include <string_view>

namespace norvanta::web {

// MIME type of an embedded file, by its extension (case-insensitive).
std::string_view mimeTypeOf(std::string_view path);

}  // namespace norvanta::web
