/*
 * Reads headers and query parameters from requests in place, and builds uncached plain-text
 * responses.
 */
#include "http/request_parts.h"

namespace norvanta::server {

std::string headerOf(const HttpRequest& request, std::string_view name) { return std::string(headerViewOf(request, name)); }

std::string_view headerViewOf(const HttpRequest& request, std::string_view name) {
  const auto it = request.find(name);
  return it == request.end() ? std::string_view() : std::string_view(it->value());
}

std::optional<std::string> queryParamOf(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // The whole pair is compared when it has no "=". Empty pairs from "&&" never match a non-empty
    // name.
    if (pair.substr(0, eq) == name) {
      // Only the first occurrence counts. For "a=1&b" and name "b", the result is "".
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return std::nullopt;
}

HttpResponse textResponse(const HttpRequest& request, http::status status, std::string body) {
  // The response uses the request's HTTP version.
  HttpResponse response(status, request.version());
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

}  // namespace norvanta::server
