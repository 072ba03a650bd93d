// Entering a class's media: the join that hands out a media connection, and the probe
// connection of the device check.
#include <nlohmann/json.hpp>

#include "api/class_sessions.h"
#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "classroom/class_room.h"
#include "media/media_access.h"
#include "school/timetable.h"
#include "util/random_ids.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

std::optional<std::string> optionalText(const json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() && !it->get<std::string>().empty()
             ? std::optional<std::string>(it->get<std::string>())
             : std::nullopt;
}

json tokenJson(const MediaConnection& connection, bool startMuted) {
  return {{"__typename", "MediaToken"},
          {"livekitUrl", connection.url},
          {"token", connection.token},
          {"participantId", connection.identity},
          {"room", connection.room},
          {"startMuted", startMuted}};
}

json joinJson(const std::string& outcome) {
  return {{"__typename", "ClassJoin"}, {"outcome", outcome}, {"token", nullptr},          {"session", nullptr},
          {"role", nullptr},           {"otherDeviceLabel", nullptr}, {"canSwitch", false}, {"opensAt", nullptr}};
}

// The device a session in the media room was opened from, as its token's metadata names it.
std::optional<std::string> deviceOf(const std::string& metadata) {
  const json value = json::parse(metadata, nullptr, false);
  if (!value.is_object() || !value.contains("device") || !value["device"].is_string()) return std::nullopt;
  return value["device"].get<std::string>();
}

std::string deviceLabel(const Database& db, const std::string& deviceId) {
  auto row = db.prepare("SELECT label FROM devices WHERE id = ?");
  row.bind(1, deviceId);
  return row.step() ? row.text(0) : std::string();
}

}  // namespace

// Tokens are checked by a media server against real time, whatever "now" the school runs at (a
// demo's fixed clock): they are minted at real time too.
void addMediaResolvers(ResolverTable& table) {
  table["Mutation.joinClassSession"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& login = std::get<SessionInfo>(session);
    if (ctx.media == nullptr) return Refusal::of("INTERNAL", "Máy chủ chưa có phòng hình và tiếng.");
    auto entry = Timetable(ctx.db, ctx.clock)
                     .roomEntry(login.accountId, optionalText(args, "subjectId"), optionalText(args, "sessionId"),
                                login.classSessionId);
    if (auto* reason = std::get_if<std::string>(&entry)) {
      if (*reason == "ROOM_FORBIDDEN") return Refusal::of("FORBIDDEN", "Tài khoản này không thuộc lớp nên chưa vào được.", *reason);
      return Refusal::of("NOT_FOUND", "Không có lớp này.");
    }
    const auto& room = std::get<json>(entry);
    json join = joinJson("NOT_OPEN");
    join["role"] = room["role"];
    join["opensAt"] = room["opensAt"];
    const std::string state = room["state"].get<std::string>();
    if (state == "ENDED") join["outcome"] = "ENDED";
    if (state != "OPEN" || room["session"].is_null()) return join;

    const std::string sessionId = room["session"]["id"].get<std::string>();
    const auto present = ctx.media->presentMetadata(sessionId, login.accountId);
    const auto otherDevice = present ? deviceOf(*present) : std::nullopt;
    if (otherDevice && *otherDevice != login.deviceId && !args.value("switchDevice", false)) {
      join["outcome"] = "OTHER_DEVICE_IN_ROOM";
      join["otherDeviceLabel"] = deviceLabel(ctx.db, *otherDevice);
      join["canSwitch"] = true;
      return join;
    }
    MediaIdentity who;
    who.identity = login.accountId;
    who.name = login.viewer.value("fullName", "");
    who.metadata = json{{"device", login.deviceId}}.dump();
    who.grant.room = sessionId;
    who.grant.roomJoin = true;
    // The staff's attendance row of this device opens with the connection.
    if (ctx.room != nullptr) ctx.room->staffEntered(login, sessionId);
    join["outcome"] = "TOKEN";
    join["token"] = tokenJson(ctx.media->connect(who, Clock::systemNow()), false);
    // Taking the class over: the device left behind hears it (its media session ends when this
    // one connects with the same identity).
    if (otherDevice && *otherDevice != login.deviceId && ctx.room != nullptr) {
      ctx.room->deviceSuperseded(sessionId, login.accountId, *otherDevice, deviceLabel(ctx.db, login.deviceId));
    }
    join["session"] = classSessionJson(ctx.db, sessionId, ctx.clock.now()).value_or(json(nullptr));
    return join;
  };

  // A room of its own, where the device check publishes a test video and reads what came back.
  table["Mutation.networkProbe"] = [](const json&, const json&, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& login = std::get<SessionInfo>(session);
    if (ctx.media == nullptr) return Refusal::of("INTERNAL", "Máy chủ chưa có phòng hình và tiếng.");
    MediaIdentity who;
    who.identity = "probe:" + login.accountId;
    who.grant.room = "probe-" + newRequestId();
    who.grant.roomJoin = true;
    who.grant.canSubscribe = false;
    who.grant.canPublishData = false;
    who.grant.canPublishSources = {"camera"};
    return tokenJson(ctx.media->connect(who, Clock::systemNow()), true);
  };
}

}  // namespace norvanta::server
