#pragma once
// Which embedded file answers a request path. Every address of the interface's own router
// falls back to the start page, so a reload on any screen works.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::web {

inline constexpr std::string_view kStartPage = "/index.html";

// `exists` tells whether the embedded table holds a key (keys are absolute: "/assets/x.js").
// Answers the key to serve, or nullopt when not even the start page is embedded.
std::optional<std::string> resolveContentPath(std::string_view requestPath,
                                              const std::function<bool(std::string_view)>& exists);

bool isHtmlPath(std::string_view path);

}  // namespace norvanta::web
