// The teachers' side of a class session over the whole server on loopback: the lobby, roster and
// removed lists with the session's counts, the staff's attendance, ending the session for everyone
// (and by itself), and every room command refused to whoever may not give it, on a session that is
// not open, or with ids that name nothing — with nothing changed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "classroom/class_room.h"
#include "classroom/classroom_fixture.h"
#include "school/entry_rules.h"

using namespace norvanta::server;
using namespace norvanta::server::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using ClassControlTest = ClassroomTest;

// One query for every session field the tests read. It is re-run after each step because status,
// counts and teacherPresent change with every mutation.
const std::string kSessionFields =
    "query($id: ID!) { classSession(id: $id) { id status subjectName className endedReason endedAt role link "
    "teacher { fullName } assistant { fullName } teacherPresent inRoomStudents waitingCount studentTotal roomLocked } }";
const std::string kLobby = "query($s: ID!) { lobby(sessionId: $s) { id account { id fullName } deviceLabel reason status } }";
// In both full counts checked below, inRoom, notJoined, left and waiting add up to total: 0+24+0+1
// and 1+23+1+0, each 25.
const std::string kRoster =
    "query($s: ID!) { classRoster(sessionId: $s) { items { account { id } state connecting lobbyEntryId removed } "
    "counts { inRoom notJoined left waiting total } } }";
const std::string kRemoved = "query($s: ID!) { removedStudents(sessionId: $s) { removalId account { id } } }";
// Joining with switchDevice false. The outcome is checked as TOKEN while the session is open and
// ENDED after it.
const std::string kJoin =
    "mutation($subject: ID!) { joinClassSession(subjectId: $subject, switchDevice: false) { outcome session { id } } }";
const std::string kEnd = "mutation($s: ID!) { endClassSession(sessionId: $s) { id status endedReason } }";

// A linear scan of the roster items by account id. It returns a null json when no item matches, so
// the field checks that follow fail by comparison.
json rowOf(const json& roster, const std::string& accountId) {
  for (const auto& item : roster["items"]) {
    if (item["account"]["id"] == accountId) return item;
  }
  return nullptr;
}

// Bình's row is traced from waiting, to admitted and connecting, to in the room. Chi's row is
// traced through removal and re-admission. The counts are checked at each step.
TEST_F(ClassControlTest, TheLobbyRosterAndRemovedListFollowEachStudentWithTheSessionsCounts) {
  const auto binh = signIn("hs.4a.02");
  const auto chi = signIn("hs.4a.04");
  const auto session = asTeacher(kSessionFields, {{"id", live_}})["data"]["classSession"];
  EXPECT_EQ(session["subjectName"], "Toán");
  EXPECT_EQ(session["className"], "Lớp 4A");
  EXPECT_EQ(session["role"], "MAIN_TEACHER");
  EXPECT_EQ(session["link"], "/l/toan-4a");
  EXPECT_EQ(session["teacher"]["fullName"], "Nguyễn Thị Lan");
  EXPECT_EQ(session["assistant"]["fullName"], "Trần Văn Minh");
  EXPECT_EQ(session["studentTotal"], 25);
  // No teacher has joined through joinClassSession yet, so teacherPresent starts out false.
  EXPECT_EQ(session["teacherPresent"], false);

  // A first entry makes a lobby row. Its entryId is the id both the lobby and the roster's
  // lobbyEntryId report.
  const auto waiting = enterOk(binh, live_);
  const auto lobby = asTeacher(kLobby, {{"s", live_}})["data"]["lobby"];
  ASSERT_EQ(lobby.size(), 1u) << lobby.dump();
  EXPECT_EQ(lobby[0]["id"], waiting["entryId"]);
  EXPECT_EQ(lobby[0]["reason"], "FIRST");
  EXPECT_EQ(lobby[0]["status"], "WAITING");
  EXPECT_EQ(lobby[0]["deviceLabel"], "Máy tính bảng");
  auto roster = asTeacher(kRoster, {{"s", live_}})["data"]["classRoster"];
  EXPECT_EQ(rowOf(roster, binh.id)["state"], "WAITING");
  EXPECT_EQ(rowOf(roster, binh.id)["lobbyEntryId"], waiting["entryId"]);
  // With 25 students and Bình waiting: 24 not joined, 1 waiting, 0 in the room.
  EXPECT_EQ(roster["counts"], (json{{"inRoom", 0}, {"notJoined", 24}, {"left", 0}, {"waiting", 1}, {"total", 25}}));
  EXPECT_EQ(asTeacher(kSessionFields, {{"id", live_}})["data"]["classSession"]["waitingCount"], 1);

  // Admitted: connecting until the student comes in; then in the room.
  asTeacher("mutation($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }", {{"s", live_}, {"e", {waiting["entryId"]}}});
  // Admission leaves the lobby row in place with status ADMITTED until the student enters again.
  // Meanwhile the roster shows NOT_JOINED with connecting true.
  EXPECT_EQ(asTeacher(kLobby, {{"s", live_}})["data"]["lobby"][0]["status"], "ADMITTED");
  roster = asTeacher(kRoster, {{"s", live_}})["data"]["classRoster"];
  EXPECT_EQ(rowOf(roster, binh.id)["state"], "NOT_JOINED");
  EXPECT_EQ(rowOf(roster, binh.id)["connecting"], true);
  enterOk(binh, live_);
  admitted(chi, live_);
  // Both admitted students have now entered, which clears the lobby. Bình's connecting flag drops
  // once he is seated.
  EXPECT_TRUE(asTeacher(kLobby, {{"s", live_}})["data"]["lobby"].empty());
  roster = asTeacher(kRoster, {{"s", live_}})["data"]["classRoster"];
  EXPECT_EQ(rowOf(roster, binh.id)["state"], "IN_ROOM");
  EXPECT_EQ(rowOf(roster, binh.id)["connecting"], false);
  EXPECT_EQ(roster["counts"]["inRoom"], 2);
  EXPECT_EQ(asTeacher(kSessionFields, {{"id", live_}})["data"]["classSession"]["inRoomStudents"], 2);

  // Removed: out of the room and on the removed list; re-admitted: off it, connecting.
  const auto removal = asTeacher("mutation($s: ID!, $a: ID!) { removeStudent(sessionId: $s, accountId: $a) { removalId } }",
                                 {{"s", live_}, {"a", chi.id}})["data"]["removeStudent"]["removalId"];
  // The removal id returned by removeStudent is the one the removed list shows.
  EXPECT_EQ(asTeacher(kRemoved, {{"s", live_}})["data"]["removedStudents"],
            (json::array({{{"removalId", removal}, {"account", {{"id", chi.id}}}}})));
  roster = asTeacher(kRoster, {{"s", live_}})["data"]["classRoster"];
  // A removed student is counted as LEFT, with the removed flag set.
  EXPECT_EQ(rowOf(roster, chi.id)["state"], "LEFT");
  EXPECT_EQ(rowOf(roster, chi.id)["removed"], true);
  asTeacher("mutation($s: ID!, $a: ID!) { readmitStudent(sessionId: $s, accountId: $a) { removalId } }", {{"s", live_}, {"a", chi.id}});
  EXPECT_TRUE(asTeacher(kRemoved, {{"s", live_}})["data"]["removedStudents"].empty());
  roster = asTeacher(kRoster, {{"s", live_}})["data"]["classRoster"];
  EXPECT_EQ(rowOf(roster, chi.id)["removed"], false);
  // After re-admission Chi is off the removed list and marked connecting until she enters again.
  EXPECT_EQ(rowOf(roster, chi.id)["connecting"], true);
  // Bình in the room (1), Chi still counted as left (1), 25 - 2 = 23 not joined, none waiting.
  EXPECT_EQ(roster["counts"], (json{{"inRoom", 1}, {"notJoined", 23}, {"left", 1}, {"waiting", 0}, {"total", 25}}));
}

TEST_F(ClassControlTest, EndingTheSessionSendsEveryoneOutClosesItsBoardsAndLinksAndMakesItsRecord) {
  // Bình holds a seat and a second student waits in the lobby. Both channels are opened before the
  // end so each can receive session.ended.
  const auto binh = inRoom("hs.4a.02");
  const auto waiter = signIn("hs.4a.03");
  enterOk(waiter, live_);
  auto binhChannel = studentChannel(binh, live_);
  auto teacher = teacherChannel(live_);

  // The teacher's join makes teacherPresent true.
  EXPECT_EQ(asTeacher(kJoin, {{"subject", "toan-4a"}})["data"]["joinClassSession"]["outcome"], "TOKEN");
  EXPECT_EQ(asTeacher(kSessionFields, {{"id", live_}})["data"]["classSession"]["teacherPresent"], true);
  // Leaving for a while closes this device's attendance; the class goes on.
  EXPECT_EQ(asTeacher("mutation($s: ID!) { leaveClassSession(sessionId: $s) }", {{"s", live_}})["data"]["leaveClassSession"], true);
  EXPECT_EQ(asTeacher(kSessionFields, {{"id", live_}})["data"]["classSession"]["teacherPresent"], false);
  // Joining again after leaving means a teacher is present again when the session is ended.
  EXPECT_EQ(asTeacher(kJoin, {{"subject", "toan-4a"}})["data"]["joinClassSession"]["outcome"], "TOKEN");

  // A board is made for the session so that its closedAt can be checked after the end.
  const std::string board = asTeacher("mutation($s: ID!) { ensureBoard(sessionId: $s) { id } }", {{"s", live_}})["data"]["ensureBoard"]["id"];
  // The assistant's join-link sign-in of this session.
  std::string assistantLink;
  // The assistant's link is picked by its label text. If several labels match, the last one wins.
  for (const auto& link : run_->server().demoJoinLinks()) {
    if (link.label.find("(đang học), trợ giảng") != std::string::npos && link.label.starts_with("Toán")) assistantLink = link.token;
  }
  ASSERT_FALSE(assistantLink.empty());
  const std::string assistantDevice = "assistant-device-0123456789abcdef";
  // The link is redeemed under its own device key, so it becomes a sign-in separate from the
  // teacher's.
  const auto redeemed = run_->graphql("mutation($t: String!) { redeemJoinLink(token: $t) { sessionToken } }", {{"t", assistantLink}},
                                      headersOf(assistantDevice)).payload();
  const std::string assistantToken = redeemed["data"]["redeemJoinLink"]["sessionToken"];

  // Ending the session returns the reason TEACHER. The student's and the teacher's channels must
  // each then get session.ended with that same reason.
  const auto ended = asTeacher(kEnd, {{"s", live_}});
  EXPECT_EQ(ended["data"]["endClassSession"], (json{{"id", live_}, {"status", "ENDED"}, {"endedReason", "TEACHER"}})) << ended.dump();
  for (auto* channel : {binhChannel.get(), teacher.get()}) {
    const auto message = channel->nextOf("session.ended");
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["reason"], "TEACHER");
  }

  const auto after = asTeacher(kSessionFields, {{"id", live_}})["data"]["classSession"];
  EXPECT_EQ(after["status"], "ENDED");
  EXPECT_FALSE(after["endedAt"].is_null());
  EXPECT_EQ(after["inRoomStudents"], 0);
  // The waiting count is 0 after the end even though a student was still in the lobby.
  EXPECT_EQ(after["waitingCount"], 0);
  EXPECT_EQ(after["teacherPresent"], false);
  EXPECT_FALSE(asTeacher("query($b: ID!) { board(id: $b) { closedAt } }", {{"b", board}})["data"]["board"]["closedAt"].is_null());
  const auto record = asTeacher("query($s: ID!) { sessionRecord(sessionId: $s) { header { status } summary { present totalStudents } } }",
                                {{"s", live_}})["data"]["sessionRecord"];
  EXPECT_EQ(record["header"]["status"], "COMPLETED");
  // present is 1, the one student who was seated. The other student never got past the lobby.
  EXPECT_EQ(record["summary"]["present"], 1);
  EXPECT_EQ(record["summary"]["totalStudents"], 25);
  // The link's sign-in ended with the session, and the link opens nothing any more.
  const auto linked = run_->graphql("{ me { id } }", {}, headersOf(assistantDevice, assistantToken)).payload();
  EXPECT_TRUE(linked["data"]["me"].is_null());
  EXPECT_EQ(run_->graphql("{ signedOutReason }", {}, headersOf(assistantDevice, assistantToken)).payload()["data"]["signedOutReason"],
            "SESSION_ENDED");
  // Nobody comes in again; the end does not happen twice.
  EXPECT_EQ(reasonOf(enter(waiter, live_)), "ENDED");
  // A second end is refused with ENDED, and the teacher's join now reports ENDED as well.
  EXPECT_EQ(reasonOf(asTeacher(kEnd, {{"s", live_}})), "ENDED");
  EXPECT_EQ(asTeacher(kJoin, {{"subject", "toan-4a"}})["data"]["joinClassSession"]["outcome"], "ENDED");
}

// Every room command is tried by three kinds of caller, on sessions that are not open, and with
// ids that name nothing. A single snapshot of the tables then shows that none of these calls
// stored anything.
TEST_F(ClassControlTest, EveryRoomCommandIsRefusedToWhoeverMayNotGiveItAndWhereItCannotApplyChangingNothing) {
  const auto binh = inRoom("hs.4a.02");
  const auto waiting = signIn("hs.4a.03");
  // A real lobby entry id gives the admit command something it could act on if it were wrongly
  // allowed.
  const std::string entry = enterOk(waiting, live_)["entryId"];
  // A link sign-in of the teacher's that reaches only another session of the subject.
  std::string clubLink;
  for (const auto& link : run_->server().demoJoinLinks()) {
    if (link.label.find("câu lạc bộ") != std::string::npos && link.label.ends_with("giáo viên")) clubLink = link.token;
  }
  ASSERT_FALSE(clubLink.empty());
  const std::string clubDevice = "club-device-0123456789abcdef012";
  // The redeemed link gives a staff sign-in whose only reach is the club session, not live_.
  const std::string clubToken = run_->graphql("mutation($t: String!) { redeemJoinLink(token: $t) { sessionToken } }", {{"t", clubLink}},
                                              headersOf(clubDevice)).payload()["data"]["redeemJoinLink"]["sessionToken"];
  // Six counts are joined with '/' into one string: waiting lobby rows, open seats, removals,
  // staff attendance, locked or ended lessons, and session records. Comparing this string once at
  // the end covers every table a refused command could touch.
  const auto before = [&] {
    auto row = peek_.prepare(
        "SELECT (SELECT COUNT(*) FROM lobby_entries WHERE status = 'WAITING') || '/' || (SELECT COUNT(*) FROM session_seats "
        "WHERE left_at IS NULL) || '/' || (SELECT COUNT(*) FROM session_removals) || '/' || (SELECT COUNT(*) FROM staff_attendance) "
        "|| '/' || (SELECT COUNT(*) FROM lessons WHERE room_locked <> 0 OR ended_at IS NOT NULL) || '/' || "
        "(SELECT COUNT(*) FROM session_records)");
    row.step();
    return row.text(0);
  };
  // The snapshot already counts the ended lesson, so only new endings or locks change that part.
  const std::string stored = before();

  const std::string ended = lessonTitled("Tập đọc: Những hạt thóc giống");
  const std::string notYet = lessonTitled("Unit 7: Our favourite school activities");
  struct Command {
    const char* name;
    std::string query;
    json variables;  // $s is the session
  };
  // The order matters. The first six entries are the room commands and the last three are list
  // queries. The loop below runs over indices 0 to 5, and the checks after it use commands 0, 1
  // and 2.
  const std::vector<Command> commands = {
      {"admit", "mutation($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }", {{"e", {entry}}}},
      {"remove", "mutation($s: ID!, $a: ID!) { removeStudent(sessionId: $s, accountId: $a) { removalId } }", {{"a", binh.id}}},
      {"readmit", "mutation($s: ID!, $a: ID!) { readmitStudent(sessionId: $s, accountId: $a) { removalId } }", {{"a", binh.id}}},
      {"lock", "mutation($s: ID!) { setRoomLock(sessionId: $s, locked: true) { id } }", json::object()},
      {"leave", "mutation($s: ID!) { leaveClassSession(sessionId: $s) }", json::object()},
      {"end", "mutation($s: ID!) { endClassSession(sessionId: $s) { id } }", json::object()},
      {"lobby", "query($s: ID!) { lobby(sessionId: $s) { id } }", json::object()},
      {"roster", "query($s: ID!) { classRoster(sessionId: $s) { counts { total } } }", json::object()},
      {"removed list", "query($s: ID!) { removedStudents(sessionId: $s) { removalId } }", json::object()},
  };
  struct Caller {
    const char* name;
    std::map<std::string, std::string> headers;
    std::string session;
    std::string reason;
  };
  // The expected reasons: a student token on the teacher surface gets SESSION_EXPIRED, as if
  // unsigned. A staff sign-in of another session gets NOT_STAFF. An unknown session id also gets
  // NOT_STAFF, not NOT_FOUND.
  const std::vector<Caller> callers = {
      {"a student's token", headersOf(binh.device, binh.token), live_, "SESSION_EXPIRED"},
      {"a link sign-in of another session", headersOf(clubDevice, clubToken), live_, "NOT_STAFF"},
      {"an unknown session", headersOf(kTeacherDevice, teacherToken_), "no-such-session", "NOT_STAFF"},
  };
  // Three callers times nine commands gives 27 replies. Each variables object gets the caller's
  // session as $s.
  for (const auto& caller : callers) {
    for (const auto& command : commands) {
      json variables = command.variables;
      variables["s"] = caller.session;
      const auto reply = run_->graphql(command.query, variables, caller.headers).payload();
      EXPECT_EQ(reasonOf(reply), caller.reason) << caller.name << ", " << command.name << ": " << reply.dump();
    }
  }
  // Sessions that are not open take no command (their lists stay readable to their staff).
  for (const auto& [session, reason] : std::vector<std::pair<std::string, std::string>>{{ended, "ENDED"}, {notYet, "NOT_YET"}}) {
    // Only the six commands are refused on these sessions. The roster query after the loop must
    // still answer without errors.
    for (size_t i = 0; i < 6; ++i) {
      json variables = commands[i].variables;
      variables["s"] = session;
      EXPECT_EQ(reasonOf(asTeacher(commands[i].query, variables)), reason) << reason << ", " << commands[i].name;
    }
    EXPECT_FALSE(asTeacher(kRoster, {{"s", session}}).contains("errors")) << reason;
  }
  // Ids that name nothing: no such entry admits nobody; no such student is not found.
  EXPECT_EQ(asTeacher(commands[0].query, {{"s", live_}, {"e", {"no-such-entry"}}})["data"]["admitFromLobby"], true);
  for (size_t i : {1u, 2u}) {
    const auto reply = asTeacher(commands[i].query, {{"s", live_}, {"a", "no-such-student"}});
    EXPECT_EQ(reply["errors"][0]["extensions"]["code"], "NOT_FOUND") << commands[i].name << reply.dump();
  }
  // Re-admitting a student who was never removed is refused with NOT_REMOVED.
  EXPECT_EQ(reasonOf(asTeacher(commands[2].query, {{"s", live_}, {"a", binh.id}})), "NOT_REMOVED") << "never removed";
  // All six counts are unchanged. This includes the end command, which never ended live_.
  EXPECT_EQ(before(), stored);
}

// The ClassRoom is driven directly with fixed clocks rather than through the server. This checks
// which entered sessions endDue closes and with what reason.
TEST_F(ClassControlTest, ASessionThatWasEnteredEndsWhenTheNextOneOpensOrHalfAnHourAfterItsEnd) {
  // nowAt builds a Clock whose now() always returns the given instant.
  const auto nowAt = [](Millis at) { return Clock([at] { return at; }); };
  const Millis now = *parseIso(kNow);
  const std::string unit7 = lessonTitled("Unit 7: Our favourite school activities");
  // The live lesson counts as entered only because a student was seated in it.
  inRoom("hs.4a.02");  // the live Toán lesson was entered
  // The teacher's SessionInfo is built by hand from the accounts table, with a device id of its
  // own.
  auto teacherId = peek_.prepare("SELECT id FROM accounts WHERE username = 'gv.lan'");
  teacherId.step();
  SessionInfo teacher;
  teacher.accountId = teacherId.text(0);
  teacher.deviceId = "teacher-device";

  // told records each message the ClassRoom sends, as "session type reason". This is how the
  // NEXT_SESSION ending is checked.
  std::vector<std::string> told;
  // Each call builds a fresh ClassRoom on the same database with the given clock. Its state lives
  // in the tables, so a later instance sees earlier endings.
  const auto roomAt = [&](const Clock& clock) {
    return std::make_unique<ClassRoom>(peek_, clock, [&](const std::string& session, json message, auto, auto) {
      told.push_back(session + " " + message["type"].get<std::string>() + " " + message.value("reason", ""));
    });
  };
  // The English lesson is entered by its teacher once it opened.
  const Clock opened = nowAt(now + 20 * 60'000);
  // staffEntered must return the bool alternative of its variant for the teacher's entry into Unit
  // 7 at +20 minutes.
  ASSERT_TRUE(std::holds_alternative<bool>(roomAt(opened)->staffEntered(teacher, unit7)));

  const Clock soon = nowAt(now + 30 * 60'000);
  // At +30 minutes nothing is due yet.
  EXPECT_TRUE(roomAt(soon)->endDue(soon.now()).empty()) << "both still running";
  // The club's Toán session opens 45 minutes from now: the live one gives way.
  const Clock clubOpens = nowAt(now + 45 * 60'000);
  // At +45 minutes the club's Toán session opens, so the live session is ended and broadcast with
  // NOT_SESSION's counterpart reason NEXT_SESSION.
  EXPECT_EQ(roomAt(clubOpens)->endDue(clubOpens.now()), std::vector<std::string>{live_});
  EXPECT_TRUE(std::find(told.begin(), told.end(), live_ + " session.ended NEXT_SESSION") != told.end());
  // The English lesson ends at +65 minutes; it closes 30 minutes later, as of that time.
  const Clock late = nowAt(now + 100 * 60'000);
  // At +100 minutes Unit 7 is due: it ends at +65, plus 30 minutes gives +95. The club session is
  // not ended because nobody entered it.
  EXPECT_EQ(roomAt(late)->endDue(late.now()), std::vector<std::string>{unit7}) << "the club session was never entered";
  auto row = peek_.prepare("SELECT ended_reason, ended_at, ends_at FROM lessons WHERE id = ?1");
  row.bind(1, unit7);
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), "AUTO");
  // ended_at is stored as ends_at + kClosesAfterEndMs, not the clock's +100 minutes.
  EXPECT_EQ(row.integer(1), row.integer(2) + kClosesAfterEndMs);
  // A new ClassRoom at the same time finds nothing left to end.
  EXPECT_TRUE(roomAt(late)->endDue(late.now()).empty()) << "ended once";
}

}  // namespace
