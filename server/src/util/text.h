#pragma once
#include <string>
#include <string_view>

namespace norvanta::server {

std::string trim(std::string_view text);
std::string asciiLower(std::string_view text);
// Cuts to at most `maxChars` code points without splitting one.
std::string cutToChars(std::string_view utf8, size_t maxChars);

}  // namespace norvanta::server
