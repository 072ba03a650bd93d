/*
 * Registers the join-link operations: a status query passed straight to JoinLinkService, and a
 * redemption. Redemption builds the device's identity from the request's device key hash and the
 * optional device argument, redeems the token, and maps a JoinLinkRefusal to a Refusal that keeps
 * the service's reason. On the browser surface the new session token is carried as a cookie rather
 * than in the response body.
 */
#include "api/resolver_table.h"
#include "text/utf8.h"
#include "util/text.h"

namespace norvanta::server {

using nlohmann::json;

void addJoinLinkResolvers(ResolverTable& table) {
  table["Query.joinLinkStatus"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return ctx.joinLinks.status(args.at("token").get<std::string>());
  };

  table["Mutation.redeemJoinLink"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    // Redemption ties the session to a device, so a request without a valid device key is refused
    // before the token is read.
    if (!ctx.deviceKeyHash()) return Refusal::of("BAD_REQUEST", "Thiếu khoá thiết bị của máy này.", "DEVICE_KEY_MISSING");
    const json device = args.contains("device") && args["device"].is_object() ? args["device"] : json::object();
    // The label is trimmed and then cut to 60 code points rather than bytes, so multi-byte text is
    // never split; an empty result falls back to a default label.
    std::string label = text::cutToCodePoints(trim(device.value("label", std::string())), 60);
    if (label.empty()) label = "Máy tính";
    const DeviceIdentity identity{*ctx.deviceKeyHash(), label, device.value("platform", std::string("WEB"))};

    auto outcome = ctx.joinLinks.redeem(args.at("token").get<std::string>(), identity, ctx.tokenHash, ctx.surfaceName(), ctx.clientAddress);
    if (auto* refusal = std::get_if<JoinLinkRefusal>(&outcome)) {
      // LINK_INVALID maps to NOT_FOUND and RATE_LIMITED keeps its code; every other reason, such
      // as DEVICE_LIMIT_REACHED, becomes FORBIDDEN.
      const std::string code = refusal->reason == "LINK_INVALID" ? "NOT_FOUND"
                               : refusal->reason == "RATE_LIMITED" ? "RATE_LIMITED"
                                                                   : "FORBIDDEN";
      const std::string message = refusal->reason == "DEVICE_LIMIT_REACHED"
                                      ? "Tài khoản đang mở trên đủ số máy nhà trường cho phép. Đăng xuất ở một máy "
                                        "khác rồi mở lại liên kết."
                                      : "Không mở được liên kết.";
      auto result = Refusal::of(code, message, refusal->reason);
      // Target and validFrom are copied only when the service set them, so the client gets them
      // only for refusals that carry them.
      if (!refusal->target.is_null()) result.extensions["target"] = refusal->target;
      if (refusal->validFrom) result.extensions["validFrom"] = isoUtc(*refusal->validFrom);
      return result;
    }
    auto& redeemed = std::get<JoinLinkRedeemed>(outcome);
    // Browser clients receive the token only through newSessionCookie, and the body's sessionToken
    // is nulled so it never appears in the JSON.
    if (ctx.surface == Surface::Browser) {
      ctx.newSessionCookie = redeemed.sessionToken;
      redeemed.result["sessionToken"] = nullptr;
    }
    return redeemed.result;
  };
}

}  // namespace norvanta::server
