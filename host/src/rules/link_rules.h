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

// A document of the host's own content: <content scheme>://<content host> followed by the end,
// "/", "?" or "#" (scheme and host ASCII case-insensitive; no user part, no port).
bool isOwnContentUrl(std::string_view url);

// What a window does with a navigation of its top document (or a request for a new window):
// its own content loads; a web link goes to the system browser; anything else goes nowhere.
enum class TopNavigation { Load, OpenInBrowser, Refuse };
TopNavigation topNavigationOf(std::string_view url);

// A start's argument list carries a join link when it is the program path followed by exactly
// one argument that is a URL of one of `schemes`.
std::optional<std::string> deepLinkOf(const std::vector<std::string>& arguments,
                                      std::span<const std::string_view> schemes);

}  // namespace norvanta::host
