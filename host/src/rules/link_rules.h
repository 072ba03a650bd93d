#pragma once
// Links the host accepts: web links it opens in the system browser, and join links it receives.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::host {

inline constexpr size_t kMaxOpenLinkBytes = 2048;

// http(s) only, at most 2048 bytes, no control or white-space characters.
bool isOpenableLink(std::string_view url);

// A start's argument list carries a join link when it is the program path followed by exactly
// one argument that is a URL of one of `schemes`.
std::optional<std::string> deepLinkOf(const std::vector<std::string>& arguments,
                                      std::span<const std::string_view> schemes);

}  // namespace norvanta::host
