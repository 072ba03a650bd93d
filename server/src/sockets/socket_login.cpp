/*
 * Decides who opens a socket upgrade. admitUpgrade checks the Origin against the allowed list and
 * requires the socket's own subprotocol, answering a failed check with a plain HTTP error. Past
 * those checks, upgradeLoginOf picks the token (bearer offer, then student offer, then session
 * cookie), hashes it, and asks the sign-in service for the session under the surface the token
 * came by. It then narrows the login to the school named in the query. A request that gets that
 * far always yields an UpgradeLogin whose refusal holds the close reason whenever its login is
 * empty.
 */
#include "sockets/socket_login.h"

#include <algorithm>

#include "http/request_parts.h"
#include "http/transport_rules.h"
#include "http/upgrade_refusal.h"
#include "util/random_ids.h"
#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

namespace {
// Empty when the account has no row or no school, so a non-empty `school` parameter never matches
// it.
std::string schoolCodeOf(const Database& db, const std::string& accountId) {
  auto row = db.prepare("SELECT sc.code FROM accounts a JOIN schools sc ON sc.id = a.school_id WHERE a.id = ?1");
  row.bind(1, accountId);
  return row.step() ? row.text(0) : std::string();
}
}  // namespace

// Only the first bearer item and the first student item count, and a bare `bearer.` or `student.`
// with nothing after it is ignored. Example: `chat, bearer.abc` with protocol `chat` gives
// speaksProtocol true and bearerToken `abc`.
SubprotocolOffer subprotocolOfferOf(std::string_view header, std::string_view protocol) {
  SubprotocolOffer offer;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string item = trim(header.substr(0, comma));
    // With no comma left this item was the last; otherwise reading goes on after the comma.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (item == protocol) {
      offer.speaksProtocol = true;
    } else if (item.starts_with("bearer.") && item.size() > 7 && !offer.bearerToken) {
      offer.bearerToken = item.substr(7);
    } else if (item.starts_with("student.") && item.size() > 8 && !offer.studentToken) {
      offer.studentToken = item.substr(8);
    }
  }
  return offer;
}

// Order of preference: bearer offer, then student offer, then a non-empty session cookie.
std::optional<std::string> upgradeTokenOf(const SubprotocolOffer& offer, std::string_view cookieHeader) {
  if (offer.bearerToken) return offer.bearerToken;
  if (offer.studentToken) return offer.studentToken;
  const auto cookies = parseCookies(cookieHeader);
  if (const auto it = cookies.find(std::string(kSessionCookie)); it != cookies.end() && !it->second.empty()) {
    return it->second;
  }
  return std::nullopt;
}

std::string sessionCloseReasonOf(bool hadCredential, const std::optional<std::string>& reason) {
  if (!hadCredential) return "UNAUTHENTICATED";
  // A missing reason counts as expiry, like EXPIRED itself; any other reason, such as REPLACED,
  // gives SESSION_REVOKED:replaced.
  if (!reason || *reason == "EXPIRED") return "SESSION_EXPIRED";
  return "SESSION_REVOKED:" + text::asciiLower(*reason);
}

UpgradeLogin upgradeLoginOf(const Database& db, SignInService& signIn, const HttpRequest& request,
                            const SubprotocolOffer& offer) {
  UpgradeLogin out;
  const auto token = upgradeTokenOf(offer, headerOf(request, "Cookie"));
  if (!token) {
    out.refusal = sessionCloseReasonOf(false, std::nullopt);
    return out;
  }
  // Only the hash goes on to the sign-in service, looked up together with the surface the token
  // came by.
  out.tokenHash = sha256Hex(*token);
  out.surface = std::string(offer.bearerToken    ? kDesktopSurface
                            : offer.studentToken ? kStudentSurface
                                                 : kBrowserSurface);
  out.login = signIn.sessionOf(out.tokenHash, out.surface);
  // Compared case-insensitively; with no `school` parameter any school passes.
  const std::string school = text::asciiLower(queryParamOf(request.target(), "school").value_or(""));
  if (out.login && !school.empty() && text::asciiLower(schoolCodeOf(db, out.login->accountId)) != school) {
    out.login.reset();
    // A login from another school is refused as UNAUTHENTICATED, the same as no credential, not as
    // a revoked session.
    out.refusal = sessionCloseReasonOf(false, std::nullopt);
  } else if (!out.login) {
    // A credential came but named no live session, so the sign-in service is asked why.
    out.refusal = sessionCloseReasonOf(true, signIn.signedOutReasonOf(out.tokenHash, out.surface));
  }
  return out;
}

std::optional<UpgradeLogin> admitUpgrade(const Database& db, SignInService& signIn, const HttpRequest& request,
                                         boost::beast::tcp_stream& stream, std::string_view protocol,
                                         const std::vector<std::string>& allowedOrigins) {
  // A request without Origin skips this check; a present Origin must equal an allowed entry
  // exactly.
  if (const auto origin = request.find(http::field::origin); origin != request.end()) {
    if (std::find(allowedOrigins.begin(), allowedOrigins.end(), std::string(origin->value())) == allowedOrigins.end()) {
      refuseUpgrade(std::move(stream), request, http::status::forbidden, "origin not allowed\n");
      return std::nullopt;
    }
  }
  const auto protocols = request.find(http::field::sec_websocket_protocol);
  const auto offer = subprotocolOfferOf(protocols == request.end() ? std::string_view() : protocols->value(), protocol);
  // Refused with 400 before any token is looked at.
  if (!offer.speaksProtocol) {
    refuseUpgrade(std::move(stream), request, http::status::bad_request,
                  "subprotocol " + std::string(protocol) + " required\n");
    return std::nullopt;
  }
  return upgradeLoginOf(db, signIn, request, offer);
}

}  // namespace norvanta::server
