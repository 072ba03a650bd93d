/*
 * Registers the signed-in account's timetable queries. Every resolver first requires a session,
 * then asks a Timetable built on the request's database and clock, passing the account id and the
 * session's classSessionId. Timetable failures become Refusals with their own messages, and absent
 * records become null. mySessionRecord always answers null once the caller is signed in.
 */
#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "school/timetable.h"

namespace norvanta::server {

using nlohmann::json;

namespace {
// A missing or non-string argument gives nullopt rather than an empty string, so Timetable can
// tell an absent argument from a given one.
std::optional<std::string> optionalArg(const json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}
}  // namespace

void addMyDayResolvers(ResolverTable& table) {
  table["Query.myDay"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& s = std::get<SessionInfo>(session);
    auto day = Timetable(ctx.db, ctx.clock).myDay(s.accountId, optionalArg(args, "date"), s.classSessionId);
    // A null result from myDay is reported as a malformed date.
    if (!day) return Refusal::of("BAD_REQUEST", "Ngày không hợp lệ (YYYY-MM-DD).");
    return *day;
  };

  table["Query.roomEntry"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& s = std::get<SessionInfo>(session);
    auto subject = optionalArg(args, "subjectId");
    if (!subject) subject = optionalArg(args, "slug");  // a subject's link slug is its id here
    auto entry = Timetable(ctx.db, ctx.clock).roomEntry(s.accountId, subject, optionalArg(args, "sessionId"), s.classSessionId);
    if (auto* reason = std::get_if<std::string>(&entry)) {
      // Only ROOM_FORBIDDEN gets its own code and reason; every other reason becomes NOT_FOUND,
      // without the reason.
      if (*reason == "ROOM_FORBIDDEN") return Refusal::of("FORBIDDEN", "Lớp này chỉ dành cho giáo viên và học sinh của lớp.", *reason);
      return Refusal::of("NOT_FOUND", "Không có lớp này.");
    }
    return std::get<json>(entry);
  };

  table["Query.sessionRecord"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    const auto& s = std::get<SessionInfo>(session);
    // The session id is read with args.at, so it must be present. A record Timetable does not
    // return answers null.
    return Timetable(ctx.db, ctx.clock)
        .sessionRecord(s.accountId, args.at("sessionId").get<std::string>(), s.classSessionId)
        .value_or(json(nullptr));
  };

  // Teachers have no student record of their own.
  table["Query.mySessionRecord"] = [](const json&, const json&, RequestContext& ctx) -> ResolverOutcome {
    auto session = requireSession(ctx);
    // The session check still runs, so a caller who is not signed in gets the refusal rather than
    // null.
    if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
    return json(nullptr);
  };
}

}  // namespace norvanta::server
