#pragma once
// MIME types of the built interface's files, for the host's content scheme and the server.
#include <string_view>

namespace norvanta::web {

// MIME type of a file of the interface, by its extension (case-insensitive).
std::string_view mimeTypeOf(std::string_view path);

}  // namespace norvanta::web
