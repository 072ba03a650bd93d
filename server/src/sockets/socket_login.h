#pragma once
// Who opens a socket of the school (the realtime channel, the board socket). An upgrade request
// offers subprotocols (a desktop host sends its session token as `bearer.<token>` before the
// socket's own protocol, the student app as `student.<token>`) or carries the browser's session
// cookie; the login is that token's,
// limited to the school named by a `school` query parameter, or else the 4401 close reason that
// tells the client its login session is gone.
#include <boost/beast/core/tcp_stream.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/sign_in_service.h"
#include "http/http_types.h"
#include "store/database.h"

namespace norvanta::server {

struct SubprotocolOffer {
  bool speaksProtocol = false;             // the socket's own protocol was offered
  std::optional<std::string> bearerToken;  // from `bearer.<token>`; never echoed back
  std::optional<std::string> studentToken; // from `student.<token>` (the student app); never echoed back
};

// Reads a Sec-WebSocket-Protocol header (comma separated, spaces allowed).
SubprotocolOffer subprotocolOfferOf(std::string_view protocolsHeader, std::string_view protocol);

// The login token of an upgrade request: the one offered as `bearer.<token>`, else the
// browser's session cookie from the Cookie header; nullopt when neither came.
std::optional<std::string> upgradeTokenOf(const SubprotocolOffer& offer, std::string_view cookieHeader);

// The 4401 close reason for a session that is not valid: `SESSION_REVOKED:<reason in lower
// case>` for an ended session, `SESSION_EXPIRED` for an expired or unknown one, and
// `UNAUTHENTICATED` when no credential came at all.
std::string sessionCloseReasonOf(bool hadCredential, const std::optional<std::string>& signedOutReason);

struct UpgradeLogin {
  std::optional<SessionInfo> login;
  std::string tokenHash;  // empty when no credential came
  std::string surface;    // desktop for a bearer offer, student for a student one, browser for the cookie
  std::string refusal;    // the close reason when `login` is empty
};

UpgradeLogin upgradeLoginOf(const Database& db, SignInService& signIn, const HttpRequest& request,
                            const SubprotocolOffer& offer);

// The checks every socket of the school makes before upgrading: a page's Origin must be one of
// `allowedOrigins` (a cookie rides along with any page's socket) and `protocol` must be offered.
// A refused request is answered with a plain HTTP error and nullopt comes back; otherwise the
// caller's login (which may still be refused with a close reason once the socket is open).
std::optional<UpgradeLogin> admitUpgrade(const Database& db, SignInService& signIn, const HttpRequest& request,
                                         boost::beast::tcp_stream& stream, std::string_view protocol,
                                         const std::vector<std::string>& allowedOrigins);

}  // namespace norvanta::server
