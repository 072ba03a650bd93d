// Who is in a class session over GraphQL: the student's own steps on the student app's endpoint
// (entering, leaving, hands, reactions, the board to open) and the teacher's control of the
// lobby, removals and the room lock on the teacher's. The rules live in ClassRoom.
#include "api/class_sessions.h"
#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "board_store/board_store.h"
#include "classroom/class_room.h"
#include "util/clock.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

std::string_view refusalMessage(std::string_view reason) {
  if (reason == "ROOM_FORBIDDEN") return "Tài khoản này không thuộc lớp nên chưa vào được.";
  if (reason == "NOT_YET") return "Lớp chưa mở.";
  if (reason == "ENDED") return "Buổi học đã kết thúc.";
  if (reason == "REMOVED") return "Giáo viên đã mời em ra khỏi lớp.";
  if (reason == "ROOM_LOCKED") return "Lớp đang khoá.";
  if (reason == "NOT_IN_ROOM") return "Em chưa ở trong lớp.";
  if (reason == "NOT_STAFF") return "Chỉ giáo viên và trợ giảng của lớp làm được việc này.";
  if (reason == "NOT_A_STUDENT" || reason == "NOT_REMOVED") return "Không tìm thấy học sinh này trong lớp.";
  if (reason == "TURN_NOT_FOUND") return "Không tìm thấy lượt nói này.";
  if (reason == "TURN_ENDED") return "Lượt nói đã kết thúc.";
  return "Chưa làm được việc này.";
}

Refusal refusalOf(const RoomRefusal& refusal) {
  const std::string code = refusal.reason == "NOT_A_STUDENT" || refusal.reason == "NOT_REMOVED" ||
                                   refusal.reason == "TURN_NOT_FOUND"
                               ? "NOT_FOUND"
                           : refusal.reason == "UNKNOWN_REACTION"                                ? "BAD_REQUEST"
                                                                                                 : "FORBIDDEN";
  return Refusal::of(code, std::string(refusalMessage(refusal.reason)), refusal.reason);
}

template <typename T>
ResolverOutcome answer(RoomResult<T> result, const std::function<json(T&)>& shape) {
  if (auto* refusal = std::get_if<RoomRefusal>(&result)) return refusalOf(*refusal);
  return shape(std::get<T>(result));
}

ResolverOutcome answer(RoomResult<bool> result) {
  return answer<bool>(std::move(result), [](bool& done) { return json(done); });
}

std::string text(const json& args, const char* name) { return args.at(name).get<std::string>(); }

// Runs `step` with the request's live session and the server's class room.
ResolverOutcome withRoom(RequestContext& ctx, const std::function<ResolverOutcome(const SessionInfo&, ClassRoom&)>& step) {
  auto session = requireSession(ctx);
  if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
  if (ctx.room == nullptr) return Refusal::of("INTERNAL", "Máy chủ chưa có lớp học.");
  return step(std::get<SessionInfo>(session), *ctx.room);
}

json removalJson(std::string& removalId) { return {{"__typename", "StudentRemoval"}, {"removalId", removalId}}; }

json roomPersonJson(const Database& db, const std::string& accountId) {
  auto row = db.prepare("SELECT id, full_name, given_name, locked, gender FROM accounts WHERE id = ?1");
  row.bind(1, accountId);
  if (!row.step()) return nullptr;
  const auto gender = row.optionalText(4);
  return {{"__typename", "RoomPerson"}, {"id", row.text(0)}, {"fullName", row.text(1)}, {"givenName", row.text(2)},
          {"locked", row.integer(3) != 0}, {"gender", gender ? json(*gender) : json(nullptr)}};
}

std::function<json(SpeakTurn&)> turnJson(const Database& db) {
  return [&db](SpeakTurn& turn) {
    return json{{"__typename", "SpeakTurn"},
                {"id", turn.id},
                {"account", roomPersonJson(db, turn.accountId)},
                {"status", turn.status},
                {"failReason", turn.failReason.empty() ? json(nullptr) : json(turn.failReason)},
                {"invitedAt", isoUtc(turn.invitedAt)},
                {"auto", false}};
  };
}

}  // namespace

void addStudentRoomResolvers(ResolverTable& table) {
  table["Query.sessionBoard"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom&) -> ResolverOutcome {
      const std::string sessionId = text(args, "sessionId");
      if (login.classSessionId && *login.classSessionId != sessionId) return refusalOf({"ROOM_FORBIDDEN"});
      switch (studentStandingOf(ctx.db, login.accountId, sessionId)) {
        case StudentStanding::NotStudent: return refusalOf({"ROOM_FORBIDDEN"});
        case StudentStanding::Removed: return refusalOf({"REMOVED"});
        case StudentStanding::Out: return refusalOf({"NOT_IN_ROOM"});
        case StudentStanding::InRoom: break;
      }
      const auto board = sharedBoardOfSession(ctx.db, sessionId, ctx.clock.now());
      return board ? json(board->id) : json(nullptr);
    });
  };
  table["Mutation.enterSession"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer<StudentEntry>(room.enter(login, text(args, "sessionId")), [](StudentEntry& entry) {
        return json{{"__typename", "StudentEntry"},
                    {"status", entry.status},
                    {"reason", entry.reason},
                    {"entryId", entry.entryId.empty() ? json(nullptr) : json(entry.entryId)}};
      });
    });
  };
  table["Mutation.leaveSession"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) { return answer(room.leave(login, text(args, "sessionId"))); });
  };
  table["Mutation.raiseHand"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      std::optional<HandPin> pin;
      if (const auto it = args.find("pin"); it != args.end() && it->is_object()) {
        pin = HandPin{it->at("boardId"), it->at("pageId"), it->at("x").get<int64_t>(), it->at("y").get<int64_t>()};
      }
      return answer(room.raiseHand(login, text(args, "sessionId"), pin));
    });
  };
  table["Mutation.lowerHand"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) { return answer(room.lowerHand(login, text(args, "sessionId"))); });
  };
  table["Mutation.answerSpeakTurn"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      const auto reason = args.find("failReason");
      return answer<SpeakTurn>(room.answerTurn(login, text(args, "sessionId"), text(args, "turnId"), text(args, "status"),
                                               reason != args.end() && reason->is_string() ? reason->get<std::string>() : ""),
                               [](SpeakTurn&) { return json(true); });
    });
  };
  table["Mutation.sendReaction"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer(room.react(login, text(args, "sessionId"), text(args, "emoji")));
    });
  };
}

void addClassControlResolvers(ResolverTable& table) {
  table["Mutation.admitFromLobby"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer(room.admit(login, text(args, "sessionId"), args.at("entryIds").get<std::vector<std::string>>()));
    });
  };
  table["Mutation.removeStudent"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer<std::string>(room.remove(login, text(args, "sessionId"), text(args, "accountId")), removalJson);
    });
  };
  table["Mutation.readmitStudent"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer<std::string>(room.readmit(login, text(args, "sessionId"), text(args, "accountId")), removalJson);
    });
  };
  table["Mutation.setRoomLock"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) -> ResolverOutcome {
      const std::string sessionId = text(args, "sessionId");
      auto locked = room.setRoomLock(login, sessionId, args.at("locked").get<bool>());
      if (auto* refusal = std::get_if<RoomRefusal>(&locked)) return refusalOf(*refusal);
      return classSessionJson(ctx.db, sessionId, ctx.clock.now()).value_or(json(nullptr));
    });
  };
  table["Mutation.inviteToSpeak"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer<SpeakTurn>(room.inviteToSpeak(login, text(args, "sessionId"), text(args, "accountId")), turnJson(ctx.db));
    });
  };
  table["Mutation.endSpeakTurn"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) {
      return answer<SpeakTurn>(room.endSpeakTurn(login, text(args, "sessionId"), text(args, "turnId")), turnJson(ctx.db));
    });
  };
  // Wherever a ClassSession appears, its lock is read as it stands.
  table["ClassSession.roomLocked"] = [](const json& parent, const json&, RequestContext& ctx) -> ResolverOutcome {
    auto row = ctx.db.prepare("SELECT room_locked FROM lessons WHERE id = ?1");
    row.bind(1, parent.at("id").get<std::string>());
    return json(row.step() && row.integer(0) != 0);
  };
}

}  // namespace norvanta::server
