#include "realtime/rt_handshake.h"

#include "util/text.h"

namespace norvanta::server {

RtOffer rtOfferOf(std::string_view header) {
  RtOffer offer;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string item = trim(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (item == kRtProtocol) {
      offer.speaksRt = true;
    } else if (item.starts_with("bearer.") && item.size() > 7 && !offer.bearerToken) {
      offer.bearerToken = item.substr(7);
    }
  }
  return offer;
}

std::string rtCloseReasonOf(bool hadCredential, const std::optional<std::string>& reason) {
  if (!hadCredential) return "UNAUTHENTICATED";
  if (!reason || *reason == "EXPIRED") return "SESSION_EXPIRED";
  return "SESSION_REVOKED:" + asciiLower(*reason);
}

}  // namespace norvanta::server
