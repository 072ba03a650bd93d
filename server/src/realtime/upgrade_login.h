#pragma once
// Who opens a socket of the school (the realtime channel, the board socket): the login of the
// token offered as `bearer.<token>` or of the session cookie, limited to the school named by a
// `school` query parameter, or the 4401 close reason when there is none.
#include <optional>
#include <string>

#include "auth/sign_in_service.h"
#include "http/http_types.h"
#include "realtime/rt_handshake.h"
#include "store/database.h"

namespace norvanta::server {

struct UpgradeLogin {
  std::optional<SessionInfo> login;
  std::string tokenHash;  // empty when no credential came
  std::string surface;    // desktop for a bearer offer, browser for the session cookie
  std::string refusal;    // the close reason when `login` is empty
};

UpgradeLogin upgradeLoginOf(const Database& db, SignInService& signIn, const HttpRequest& request, const RtOffer& offer);

}  // namespace norvanta::server
