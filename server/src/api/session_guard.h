#pragma once
#include <variant>

#include "api/request_context.h"
#include "api/resolver_table.h"

namespace norvanta::server {

// The live session of the request, or the UNAUTHENTICATED refusal the client reads to sign the
// user out: reason SESSION_REVOKED with revokedReason when the session was ended, else
// SESSION_EXPIRED.
std::variant<SessionInfo, Refusal> requireSession(RequestContext& ctx);

}  // namespace norvanta::server
