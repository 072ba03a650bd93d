#pragma once
// Which file of the built interface answers a request path (the host's embedded table or the
// server's copy in memory). Every address of the interface's own router falls back to the start
// page, so a reload on any screen works.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::web {

inline constexpr std::string_view kStartPage = "/index.html";

// `exists` tells whether the table of files holds a key (keys are absolute: "/assets/x.js").
// Answers the key to serve, or nullopt when not even the start page is embedded.
std::optional<std::string> resolveContentPath(std::string_view requestPath,
                                              const std::function<bool(std::string_view)>& exists);

bool isHtmlPath(std::string_view path);

}  // namespace norvanta::web
