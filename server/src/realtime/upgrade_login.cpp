/*
 * Resolves the login behind a socket upgrade. The offered bearer token or session cookie is hashed
 * and looked up for its surface, then held to an optional school query parameter. When no login
 * remains, refusal carries the close reason.
 */
#include "realtime/upgrade_login.h"

#include "http/request_parts.h"
#include "util/random_ids.h"
#include "util/text.h"

namespace norvanta::server {

namespace {
std::string schoolCodeOf(const Database& db, const std::string& accountId) {
  auto row = db.prepare("SELECT sc.code FROM accounts a JOIN schools sc ON sc.id = a.school_id WHERE a.id = ?1");
  row.bind(1, accountId);
  return row.step() ? row.text(0) : std::string();
}
}  // namespace

UpgradeLogin upgradeLoginOf(const Database& db, SignInService& signIn, const HttpRequest& request, const RtOffer& offer) {
  UpgradeLogin out;
  const auto token = upgradeTokenOf(offer, headerOf(request, "Cookie"));
  if (!token) {
    out.refusal = rtCloseReasonOf(false, std::nullopt);
    return out;
  }
  out.tokenHash = sha256Hex(*token);
  out.surface = std::string(offer.bearerToken ? kDesktopSurface : kBrowserSurface);
  out.login = signIn.sessionOf(out.tokenHash, out.surface);
  const std::string school = asciiLower(queryParamOf(request.target(), "school").value_or(""));
  // A login from a school other than the one named is dropped and refused as if no credential
  // came, not with a signed-out reason. Both codes are compared lower-cased.
  if (out.login && !school.empty() && asciiLower(schoolCodeOf(db, out.login->accountId)) != school) {
    out.login.reset();
    out.refusal = rtCloseReasonOf(false, std::nullopt);
  } else if (!out.login) {
    out.refusal = rtCloseReasonOf(true, signIn.signedOutReasonOf(out.tokenHash, out.surface));
  }
  return out;
}

}  // namespace norvanta::server
