#pragma once
// Reading the parts of a request the handlers share, and the plain-text answer they give.
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.h"

namespace norvanta::server {

// A header's value, empty when absent.
std::string headerOf(const HttpRequest& request, std::string_view name);
// The same, read in place (valid while the request is).
std::string_view headerViewOf(const HttpRequest& request, std::string_view name);

// A query parameter of a request target as sent (not decoded): "" for a name without "=",
// nullopt when absent.
std::optional<std::string> queryParamOf(std::string_view target, std::string_view name);

// A text/plain answer that is never cached.
HttpResponse textResponse(const HttpRequest& request, http::status status, std::string body);

}  // namespace norvanta::server
