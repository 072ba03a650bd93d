#include "realtime/rt_handshake.h"

#include "http/transport_rules.h"
#include "util/text.h"

namespace norvanta::server {

RtOffer rtOfferOf(std::string_view header) { return subprotocolOfferOf(header, kRtProtocol); }

RtOffer subprotocolOfferOf(std::string_view header, std::string_view protocol) {
  RtOffer offer;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string item = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (item == protocol) {
      offer.speaksRt = true;
    } else if (item.starts_with("bearer.") && item.size() > 7 && !offer.bearerToken) {
      offer.bearerToken = item.substr(7);
    }
  }
  return offer;
}

std::optional<std::string> upgradeTokenOf(const RtOffer& offer, std::string_view cookieHeader) {
  if (offer.bearerToken) return offer.bearerToken;
  const auto cookies = parseCookies(cookieHeader);
  if (const auto it = cookies.find(std::string(kSessionCookie)); it != cookies.end() && !it->second.empty()) {
    return it->second;
  }
  return std::nullopt;
}

std::string rtCloseReasonOf(bool hadCredential, const std::optional<std::string>& reason) {
  if (!hadCredential) return "UNAUTHENTICATED";
  if (!reason || *reason == "EXPIRED") return "SESSION_EXPIRED";
  return "SESSION_REVOKED:" + asciiLower(*reason);
}

}  // namespace norvanta::server
