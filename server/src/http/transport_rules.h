#pragma once
// The GraphQL transport's rules, kept apart from the I/O so they can be tested as tables.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace norvanta::server {

inline constexpr std::string_view kRequestedWithValue = "norvanta";
inline constexpr std::string_view kSessionCookie = "norvanta_session";
inline constexpr std::string_view kDeviceCookie = "norvanta_device";

// 8 to 128 characters of [A-Za-z0-9._:-].
bool isValidRequestId(std::string_view id);

// "Bearer <token>" → the token (case-insensitive scheme); anything else → nullopt.
std::optional<std::string> bearerTokenOf(std::string_view authorization);

// Cookie header → name/value pairs (the first of a repeated name wins).
std::map<std::string, std::string> parseCookies(std::string_view header);

// A device key the client made: 16 to 128 characters of Base64url.
bool isValidDeviceKey(std::string_view key);

// The Set-Cookie value for an HttpOnly cookie; an empty value with max age 0 deletes it.
std::string cookieHeader(std::string_view name, std::string_view value, long maxAgeSeconds);

struct CorsPolicy {
  std::set<std::string, std::less<>> allowedOrigins;
  // The headers answered to a request from `origin`, empty when the origin is not allowed.
  std::map<std::string, std::string> headersFor(std::string_view origin, bool preflight) const;
};

}  // namespace norvanta::server
