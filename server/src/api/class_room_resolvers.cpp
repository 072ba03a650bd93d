// Who is in a class session over GraphQL: the student's own steps on the student app's endpoint
// (entering, leaving, hands, reactions, the board to open) and the teacher's control of the
// lobby, removals and the room lock on the teacher's. The rules live in ClassRoom.
#include "api/class_sessions.h"
#include "api/resolver_table.h"
#include "api/session_guard.h"
#include "auth/watch_rights.h"
#include "school/entry_rules.h"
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

// The facts of a class session its fields are read from.
struct SessionHead {
  std::string subjectId, subjectName, className, classId, teacherId;
  std::optional<std::string> assistantId, endedReason;
  LessonTimes times;
};

std::optional<SessionHead> headOf(const Database& db, const std::string& sessionId) {
  auto row = db.prepare(
      "SELECT su.id, su.name, c.name, c.id, su.main_teacher_id, su.assistant_id, l.ended_reason, l.starts_at, l.ends_at, "
      "l.ended_at FROM lessons l JOIN subjects su ON su.id = l.subject_id JOIN classes c ON c.id = su.class_id "
      "WHERE l.id = ?1");
  row.bind(1, sessionId);
  if (!row.step()) return std::nullopt;
  return SessionHead{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.optionalText(5), row.optionalText(6),
                     LessonTimes{row.integer(7), row.integer(8), row.optionalInteger(9)}};
}

int64_t countOf(const Database& db, const std::string& sql, const std::string& sessionId) {
  auto row = db.prepare(sql);
  row.bind(1, sessionId);
  return row.step() ? row.integer(0) : 0;
}

constexpr const char* kClassStudents =
    "SELECT st.account_id FROM lessons l JOIN subjects su ON su.id = l.subject_id JOIN students st ON st.class_id = su.class_id "
    "JOIN accounts a ON a.id = st.account_id AND a.kind = 'STUDENT' WHERE l.id = ?1 ORDER BY a.full_name";

json isoOrNull(const std::optional<Millis>& at) { return at ? json(isoUtc(*at)) : json(nullptr); }

// A read of a session's lists, for its staff.
ResolverOutcome staffRead(RequestContext& ctx, const json& args, const std::function<json(const std::string& sessionId)>& read) {
  auto session = requireSession(ctx);
  if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
  const std::string sessionId = text(args, "sessionId");
  if (!watchRoleOf(ctx.db, std::get<SessionInfo>(session), sessionId)) return refusalOf({"NOT_STAFF"});
  return read(sessionId);
}

std::string lobbyStatusOf(const std::string& status, const std::optional<Millis>& admittedAt, Millis now) {
  return status == "ADMITTED" && admittedAt && *admittedAt < now - ADMISSION_GRANT_MS ? "EXPIRED" : status;
}

json lobbyJson(const Database& db, const std::string& sessionId, Millis now) {
  auto rows = db.prepare(
      "SELECT id, account_id, device_label, reason, status, requested_at, admitted_at, left_at FROM lobby_entries "
      "WHERE session_id = ?1 AND status IN ('WAITING', 'ADMITTED') ORDER BY requested_at, id");
  rows.bind(1, sessionId);
  json out = json::array();
  while (rows.step()) {
    const auto label = rows.text(2);
    out.push_back({{"__typename", "LobbyEntry"},
                   {"id", rows.text(0)},
                   {"account", roomPersonJson(db, rows.text(1))},
                   {"deviceLabel", label.empty() ? json(nullptr) : json(label)},
                   {"reason", rows.text(3)},
                   {"status", lobbyStatusOf(rows.text(4), rows.optionalInteger(6), now)},
                   {"requestedAt", isoUtc(rows.integer(5))},
                   {"leftAt", isoOrNull(rows.optionalInteger(7))}});
  }
  return out;
}

json rosterJson(const Database& db, const std::string& sessionId, Millis now) {
  std::vector<std::string> students;
  auto list = db.prepare(kClassStudents);
  list.bind(1, sessionId);
  while (list.step()) students.push_back(list.text(0));
  json items = json::array();
  std::map<std::string, int64_t> counts = {{"IN_ROOM", 0}, {"WAITING", 0}, {"NOT_JOINED", 0}, {"LEFT", 0}};
  for (const auto& accountId : students) {
    auto seat = db.prepare(
        "SELECT t.joined_at, t.left_at, COALESCE(d.label, '') FROM session_seats t LEFT JOIN devices d ON d.id = t.device_id "
        "WHERE t.session_id = ?1 AND t.account_id = ?2");
    seat.bindAll({sessionId, accountId});
    const bool seated = seat.step();
    const bool inRoom = seated && seat.isNull(1);
    auto entry = db.prepare(
        "SELECT id, status, admitted_at FROM lobby_entries WHERE session_id = ?1 AND account_id = ?2 "
        "AND status IN ('WAITING', 'ADMITTED') ORDER BY requested_at DESC LIMIT 1");
    entry.bindAll({sessionId, accountId});
    std::optional<std::string> entryId;
    bool waiting = false, connecting = false;
    if (entry.step()) {
      const std::string status = lobbyStatusOf(entry.text(1), entry.optionalInteger(2), now);
      waiting = status == "WAITING";
      connecting = status == "ADMITTED" && !inRoom;
      if (waiting || connecting) entryId = entry.text(0);
    }
    // A re-admitted student comes straight in: connecting until they do.
    auto removal = db.prepare(
        "SELECT readmitted_at IS NULL, readmit_used_at IS NULL AND readmitted_at IS NOT NULL FROM session_removals "
        "WHERE session_id = ?1 AND account_id = ?2 ORDER BY removed_at DESC, id DESC LIMIT 1");
    removal.bindAll({sessionId, accountId});
    bool removed = false;
    if (removal.step()) {
      removed = removal.integer(0) != 0;
      connecting = connecting || (removal.integer(1) != 0 && !inRoom);
    }
    const std::string state = inRoom ? "IN_ROOM" : waiting ? "WAITING" : seated ? "LEFT" : "NOT_JOINED";
    ++counts[state];
    const auto label = seated ? seat.text(2) : std::string();
    items.push_back({{"__typename", "RosterRow"},
                     {"account", roomPersonJson(db, accountId)},
                     {"state", state},
                     {"joinedAt", seated ? json(isoUtc(seat.integer(0))) : json(nullptr)},
                     {"leftAt", seated ? isoOrNull(seat.optionalInteger(1)) : json(nullptr)},
                     {"deviceLabel", label.empty() ? json(nullptr) : json(label)},
                     {"connecting", connecting},
                     {"lobbyEntryId", entryId ? json(*entryId) : json(nullptr)},
                     {"micOverride", nullptr},
                     {"micOverrideSource", nullptr},
                     {"removed", removed}});
  }
  return {{"__typename", "ClassRoster"},
          {"items", items},
          {"counts", {{"__typename", "RosterCounts"},
                      {"inRoom", counts["IN_ROOM"]},
                      {"notJoined", counts["NOT_JOINED"]},
                      {"left", counts["LEFT"]},
                      {"waiting", counts["WAITING"]},
                      {"total", static_cast<int64_t>(students.size())}}}};
}

json removedJson(const Database& db, const std::string& sessionId) {
  auto rows = db.prepare(
      "SELECT r.id, r.account_id, r.removed_at FROM session_removals r WHERE r.session_id = ?1 AND r.readmitted_at IS NULL "
      "AND NOT EXISTS (SELECT 1 FROM session_removals n WHERE n.session_id = r.session_id AND n.account_id = r.account_id "
      "AND n.removed_at > r.removed_at) ORDER BY r.removed_at, r.id");
  rows.bind(1, sessionId);
  json out = json::array();
  while (rows.step()) {
    out.push_back({{"__typename", "RemovedStudent"},
                   {"removalId", rows.text(0)},
                   {"account", roomPersonJson(db, rows.text(1))},
                   {"removedAt", isoUtc(rows.integer(2))}});
  }
  return out;
}

// A field of ClassSession read from its head.
Resolver sessionField(std::function<json(const SessionHead&, const std::string& sessionId, RequestContext&)> read) {
  return [read = std::move(read)](const json& parent, const json&, RequestContext& ctx) -> ResolverOutcome {
    const std::string sessionId = parent.at("id").get<std::string>();
    const auto head = headOf(ctx.db, sessionId);
    if (!head) return json(nullptr);
    return read(*head, sessionId, ctx);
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
  table["Query.lobby"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return staffRead(ctx, args, [&](const std::string& sessionId) { return lobbyJson(ctx.db, sessionId, ctx.clock.now()); });
  };
  table["Query.classRoster"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return staffRead(ctx, args, [&](const std::string& sessionId) { return rosterJson(ctx.db, sessionId, ctx.clock.now()); });
  };
  table["Query.removedStudents"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return staffRead(ctx, args, [&](const std::string& sessionId) { return removedJson(ctx.db, sessionId); });
  };
  table["Mutation.leaveClassSession"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) { return answer(room.staffLeft(login, text(args, "sessionId"))); });
  };
  table["Mutation.endClassSession"] = [](const json&, const json& args, RequestContext& ctx) -> ResolverOutcome {
    return withRoom(ctx, [&](const SessionInfo& login, ClassRoom& room) -> ResolverOutcome {
      const std::string sessionId = text(args, "sessionId");
      auto ended = room.end(login, sessionId);
      if (auto* refusal = std::get_if<RoomRefusal>(&ended)) return refusalOf(*refusal);
      return classSessionJson(ctx.db, sessionId, ctx.clock.now()).value_or(json(nullptr));
    });
  };

  // The fields of a ClassSession the room reads, as they stand.
  table["ClassSession.subjectName"] = sessionField([](const SessionHead& h, const std::string&, RequestContext&) { return json(h.subjectName); });
  table["ClassSession.className"] = sessionField([](const SessionHead& h, const std::string&, RequestContext&) { return json(h.className); });
  table["ClassSession.opensAt"] = sessionField([](const SessionHead& h, const std::string&, RequestContext&) { return json(isoUtc(opensAtOf(h.times))); });
  table["ClassSession.autoCloseAt"] = sessionField([](const SessionHead& h, const std::string&, RequestContext&) {
    return json(isoUtc(h.times.endsAt + kClosesAfterEndMs));
  });
  table["ClassSession.endedAt"] = sessionField([](const SessionHead& h, const std::string&, RequestContext& ctx) {
    return isoOrNull(closedAtOf(h.times, ctx.clock.now()));
  });
  // A session past its closing time that nobody ended yet closed by itself.
  table["ClassSession.endedReason"] = sessionField([](const SessionHead& h, const std::string&, RequestContext& ctx) {
    if (h.endedReason) return json(*h.endedReason);
    return closedAtOf(h.times, ctx.clock.now()) ? json("AUTO") : json(nullptr);
  });
  table["ClassSession.teacher"] = sessionField([](const SessionHead& h, const std::string&, RequestContext& ctx) { return roomPersonJson(ctx.db, h.teacherId); });
  table["ClassSession.assistant"] = sessionField([](const SessionHead& h, const std::string&, RequestContext& ctx) {
    return h.assistantId ? roomPersonJson(ctx.db, *h.assistantId) : json(nullptr);
  });
  table["ClassSession.teacherPresent"] = sessionField([](const SessionHead& h, const std::string& id, RequestContext& ctx) {
    auto row = ctx.db.prepare("SELECT 1 FROM staff_attendance WHERE session_id = ?1 AND account_id = ?2 AND left_at IS NULL");
    row.bindAll({id, h.teacherId});
    return json(row.step());
  });
  table["ClassSession.inRoomStudents"] = sessionField([](const SessionHead&, const std::string& id, RequestContext& ctx) {
    return json(countOf(ctx.db, "SELECT COUNT(*) FROM session_seats WHERE session_id = ?1 AND left_at IS NULL", id));
  });
  table["ClassSession.waitingCount"] = sessionField([](const SessionHead&, const std::string& id, RequestContext& ctx) {
    return json(countOf(ctx.db, "SELECT COUNT(*) FROM lobby_entries WHERE session_id = ?1 AND status = 'WAITING'", id));
  });
  table["ClassSession.studentTotal"] = sessionField([](const SessionHead&, const std::string& id, RequestContext& ctx) {
    return json(countOf(ctx.db, std::string("SELECT COUNT(*) FROM (") + kClassStudents + ")", id));
  });
  table["ClassSession.role"] = sessionField([](const SessionHead&, const std::string& id, RequestContext& ctx) {
    const auto& login = ctx.session();
    const auto role = login ? watchRoleOf(ctx.db, *login, id) : std::nullopt;
    if (!role) return json(nullptr);
    return json(*role == WatchRole::Lead ? "MAIN_TEACHER" : "ASSISTANT");
  });
  // The subject's own link, as a path of the application (the client knows its address).
  table["ClassSession.link"] = sessionField([](const SessionHead& h, const std::string&, RequestContext&) { return json("/l/" + h.subjectId); });
  // The main teacher while their room pings; once they are gone, an assistant in the room holds it.
  table["ClassSession.controller"] = sessionField([](const SessionHead& h, const std::string& id, RequestContext& ctx) -> json {
    const auto host = ctx.room ? ctx.room->hostOf(id) : std::nullopt;
    if (!host || closedAtOf(h.times, ctx.clock.now())) return nullptr;
    if (!host->controllerAccountId.empty()) {
      return {{"__typename", "ClassController"}, {"account", roomPersonJson(ctx.db, host->controllerAccountId)},
              {"role", host->controllerAccountId == h.teacherId ? "MAIN_TEACHER" : "ASSISTANT"}, {"since", isoUtc(host->since)}};
    }
    if (!h.assistantId || !host->lostAt) return nullptr;
    auto present = ctx.db.prepare("SELECT 1 FROM staff_attendance WHERE session_id = ?1 AND account_id = ?2 AND left_at IS NULL");
    present.bindAll({id, *h.assistantId});
    if (!present.step()) return nullptr;
    return {{"__typename", "ClassController"}, {"account", roomPersonJson(ctx.db, *h.assistantId)}, {"role", "ASSISTANT"},
            {"since", isoUtc(*host->lostAt)}};
  });
  table["ClassSession.hostLostAt"] = sessionField([](const SessionHead& h, const std::string& id, RequestContext& ctx) {
    const auto host = ctx.room ? ctx.room->hostOf(id) : std::nullopt;
    if (!host || closedAtOf(h.times, ctx.clock.now())) return json(nullptr);
    return isoOrNull(host->lostAt);
  });
  // Wherever a ClassSession appears, its lock is read as it stands.
  table["ClassSession.roomLocked"] = [](const json& parent, const json&, RequestContext& ctx) -> ResolverOutcome {
    auto row = ctx.db.prepare("SELECT room_locked FROM lessons WHERE id = ?1");
    row.bind(1, parent.at("id").get<std::string>());
    return json(row.step() && row.integer(0) != 0);
  };
}

}  // namespace norvanta::server
