#include "api/session_guard.h"

namespace norvanta::server {

std::variant<SessionInfo, Refusal> requireSession(RequestContext& ctx) {
  if (const auto& session = ctx.session()) return *session;
  const auto reason = ctx.tokenHash ? ctx.signIn.signedOutReasonOf(*ctx.tokenHash, ctx.surfaceName()) : std::nullopt;
  if (reason && *reason != "EXPIRED") {
    auto refusal = Refusal::of("UNAUTHENTICATED", "Phiên đăng nhập đã kết thúc.", "SESSION_REVOKED");
    refusal.extensions["revokedReason"] = *reason;
    return refusal;
  }
  return Refusal::of("UNAUTHENTICATED", "Chưa đăng nhập hoặc phiên đã hết hạn.", "SESSION_EXPIRED");
}

}  // namespace norvanta::server
