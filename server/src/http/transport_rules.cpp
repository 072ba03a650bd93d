#include "http/transport_rules.h"

#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

bool isValidRequestId(std::string_view id) {
  if (id.size() < 8 || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                    c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> bearerTokenOf(std::string_view authorization) {
  const std::string value = trim(authorization);
  if (value.size() < 8 || text::asciiLower(value.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string token = trim(std::string_view(value).substr(7));
  if (token.empty() || token.find(' ') != std::string::npos) return std::nullopt;
  return token;
}

std::map<std::string, std::string> parseCookies(std::string_view header) {
  std::map<std::string, std::string> cookies;
  size_t at = 0;
  while (at <= header.size()) {
    const size_t end = std::min(header.find(';', at), header.size());
    const std::string_view pair = header.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      std::string name = trim(pair.substr(0, eq));
      std::string value = trim(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!name.empty()) cookies.emplace(std::move(name), std::move(value));
    }
    at = end + 1;
  }
  return cookies;
}

bool isValidDeviceKey(std::string_view key) {
  if (key.size() < 16 || key.size() > 128) return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string cookieHeader(std::string_view name, std::string_view value, long maxAgeSeconds) {
  return std::string(name) + "=" + std::string(value) + "; Path=/; Max-Age=" + std::to_string(maxAgeSeconds) +
         "; HttpOnly; SameSite=Lax";
}

std::map<std::string, std::string> CorsPolicy::headersFor(std::string_view origin, bool preflight) const {
  if (origin.empty() || !allowedOrigins.contains(origin)) return {};
  std::map<std::string, std::string> headers = {
      {"Access-Control-Allow-Origin", std::string(origin)},
      {"Access-Control-Allow-Credentials", "true"},
      {"Access-Control-Expose-Headers", "X-Request-ID, Date"},
      {"Vary", "Origin"},
  };
  if (preflight) {
    headers["Access-Control-Allow-Methods"] = "POST, OPTIONS";
    headers["Access-Control-Allow-Headers"] =
        "Content-Type, Authorization, X-Requested-With, X-Request-ID, X-Norvanta-Device, X-Norvanta-Surface, "
        "X-Norvanta-School, X-Norvanta-Replace-Session";
    headers["Access-Control-Max-Age"] = "600";
  }
  return headers;
}

}  // namespace norvanta::server
