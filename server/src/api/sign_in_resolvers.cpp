#include "api/resolver_table.h"
#include "school/directory.h"
#include "util/random_ids.h"
#include "text/utf8.h"
#include "util/text.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

constexpr size_t kDeviceLabelMaxChars = 60;

// The device of a sign-in request; the desktop must name its device key.
std::variant<DeviceIdentity, Refusal> requestDevice(const RequestContext& ctx, const json& deviceInput) {
  if (!ctx.deviceKeyHash()) {
    return Refusal::of("BAD_REQUEST", "Thiếu khoá thiết bị của máy này.", "DEVICE_KEY_MISSING");
  }
  std::string label = text::cutToCodePoints(trim(deviceInput.value("label", std::string())), kDeviceLabelMaxChars);
  if (label.empty()) label = "Máy tính";
  return DeviceIdentity{*ctx.deviceKeyHash(), label, deviceInput.value("platform", std::string("WEB"))};
}

// A session opened by a sign-in travels as a cookie in the browser, never in the answer.
ResolverOutcome deliver(LoginOutcome outcome, RequestContext& ctx) {
  if (outcome.sessionToken && ctx.surface == Surface::Browser) {
    ctx.newSessionCookie = *outcome.sessionToken;
    outcome.result["sessionToken"] = nullptr;
  }
  return outcome.result;
}

ResolverOutcome logout(const json&, const json&, RequestContext& ctx) {
  if (ctx.tokenHash) ctx.signIn.logout(*ctx.tokenHash, ctx.surfaceName());
  ctx.clearSessionCookie = ctx.surface == Surface::Browser;
  return json(true);
}

}  // namespace

void addStudentSignInResolvers(ResolverTable& table) {
  table["Query.me"] = [](const json&, const json&, RequestContext& ctx) -> ResolverOutcome {
    const auto& session = ctx.session();
    return session ? studentById(ctx.db, session->accountId).value_or(json(nullptr)) : json(nullptr);
  };
  table["Mutation.studentLogin"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    const json& input = args.at("input");
    auto device = requestDevice(ctx, input.at("device"));
    if (auto* refusal = std::get_if<Refusal>(&device)) return *refusal;
    LoginRequest request;
    request.schoolCode = input.at("schoolCode");
    request.username = input.at("username");
    request.password = input.at("password");
    request.surface = ctx.surfaceName();
    request.clientAddress = ctx.clientAddress;
    request.device = std::get<DeviceIdentity>(device);
    return ctx.signIn.studentLogin(request).result;
  };
  table["Mutation.logout"] = logout;
}

void addSignInResolvers(ResolverTable& table) {
  table["Query.schoolByCode"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return schoolByCode(ctx.db, args.at("code").get<std::string>()).value_or(json(nullptr));
  };
  table["Query.schoolByHost"] = [](const json&, const json&, RequestContext& ctx) -> ResolverOutcome {
    if (!ctx.hostSchool) return json(nullptr);
    return schoolByCode(ctx.db, *ctx.hostSchool).value_or(json(nullptr));
  };
  table["Query.me"] = [](const json&, const json&, RequestContext& ctx) -> ResolverOutcome {
    const auto& session = ctx.session();
    return session ? session->viewer : json(nullptr);
  };
  table["Query.signedOutReason"] = [](const json&, const json&, RequestContext& ctx) -> ResolverOutcome {
    if (!ctx.tokenHash || ctx.session()) return json(nullptr);
    const auto reason = ctx.signIn.signedOutReasonOf(*ctx.tokenHash, ctx.surfaceName());
    return reason ? json(*reason) : json(nullptr);
  };
  // The reads every screen starts with: a row or two by key (and, twice a minute, the session's
  // seen time written).
  table.quick.insert({"Query.schoolByCode", "Query.schoolByHost", "Query.me", "Query.signedOutReason"});

  table["Mutation.login"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    const json& input = args.at("input");
    auto device = requestDevice(ctx, input.at("device"));
    if (auto* refusal = std::get_if<Refusal>(&device)) return *refusal;
    LoginRequest request;
    request.schoolCode = ctx.surface == Surface::Browser && ctx.hostSchool
                             ? *ctx.hostSchool
                             : (input.contains("schoolCode") && input["schoolCode"].is_string() ? input["schoolCode"].get<std::string>() : "");
    request.username = input.at("username");
    request.password = input.at("password");
    request.client = input.at("client");
    request.surface = ctx.surfaceName();
    request.clientAddress = ctx.clientAddress;
    request.device = std::get<DeviceIdentity>(device);
    return deliver(ctx.signIn.login(request), ctx);
  };
  table["Mutation.completeFirstPasswordChange"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    if (!ctx.deviceKeyHash()) return Refusal::of("BAD_REQUEST", "Thiếu khoá thiết bị của máy này.", "DEVICE_KEY_MISSING");
    const json& input = args.at("input");
    return deliver(ctx.signIn.completeFirstPassword(input.at("ticket"), input.at("newPassword"), *ctx.deviceKeyHash()), ctx);
  };
  table["Mutation.resolveDeviceLimit"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    if (!ctx.deviceKeyHash()) return Refusal::of("BAD_REQUEST", "Thiếu khoá thiết bị của máy này.", "DEVICE_KEY_MISSING");
    return deliver(ctx.signIn.resolveDeviceLimit(args.at("ticket"), args.at("signOutDeviceId"), *ctx.deviceKeyHash()), ctx);
  };
  table["Mutation.logout"] = logout;
}

}  // namespace norvanta::server
