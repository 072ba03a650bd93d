#pragma once
// What the realtime channel reads from an upgrade request: the subprotocols offered (a desktop
// host sends its session token as `bearer.<token>` before the channel's own protocol), the
// browser's session cookie, and the close reason that tells a client its login session is gone.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::server {

inline constexpr std::string_view kRtProtocol = "norvanta.rt.v1";

struct RtOffer {
  bool speaksRt = false;                   // `norvanta.rt.v1` was offered
  std::optional<std::string> bearerToken;  // from `bearer.<token>`; never echoed back
};

// Reads a Sec-WebSocket-Protocol header (comma separated, spaces allowed).
RtOffer rtOfferOf(std::string_view protocolsHeader);

// The same reading for any socket of the school that takes `bearer.<token>` beside its own
// subprotocol: `speaksRt` then tells whether `protocol` was offered.
RtOffer subprotocolOfferOf(std::string_view protocolsHeader, std::string_view protocol);

// The login token of an upgrade request: the one offered as `bearer.<token>`, else the
// browser's session cookie from the Cookie header; nullopt when neither came.
std::optional<std::string> upgradeTokenOf(const RtOffer& offer, std::string_view cookieHeader);

// The 4401 close reason for a session that is not valid: `SESSION_REVOKED:<reason in lower
// case>` for an ended session, `SESSION_EXPIRED` for an expired or unknown one, and
// `UNAUTHENTICATED` when no credential came at all.
std::string rtCloseReasonOf(bool hadCredential, const std::optional<std::string>& signedOutReason);

}  // namespace norvanta::server
