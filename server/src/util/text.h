#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::server {

std::string trim(std::string_view text);
// Decodes %XX escapes (and '+' as a space when `plusIsSpace`, as in a query); nullopt for a
// malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace norvanta::server
