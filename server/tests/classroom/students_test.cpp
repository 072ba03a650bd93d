// Students in the school, over the whole server on loopback: their accounts and sign-in on a
// surface of their own, entering a class session (the lobby, admission, removal, re-admission,
// the lock), their realtime channel, hands and reactions; every refusal with its reason and
// nothing stored. The entry rules themselves are checked case by case first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <set>

#include "classroom/entry_rules.h"
#include "classroom/classroom_fixture.h"
#include "realtime/rt_test_client.h"
#include "school_run.h"
#include "store/database.h"
#include "util/random_ids.h"

using namespace norvanta::server;
using namespace norvanta::server::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using StudentsTest = ClassroomTest;

// A table of cases is run through decideEntry with no server involved. Each case changes one or
// two facts from an open-session baseline.
TEST(EntryRules, DecideWhereAStudentGoes) {
  constexpr Millis now = 1'000'000'000;
  // The baseline is a class member, an OPEN session, device "tablet", with no seat, admission,
  // removal or lock. A case's lambda changes only what it needs.
  const auto facts = [](auto change) {
    EntryFacts f;
    f.member = true;
    f.sessionState = "OPEN";
    f.deviceId = "tablet";
    f.now = now;
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    EntryFacts facts;
    EntryWay way;
    std::string reason;
  };
  // The boundaries: an admission exactly ADMISSION_GRANT_MS old still lets the student in, and one
  // ms older it has lapsed. A seat left exactly REJOIN_WINDOW_MS ago rejoins, and one ms later the
  // student waits, or is refused if the room is locked. A seat with no left time means the student
  // is still in the room. Being removed outweighs an open seat, and re-admission outweighs the
  // lock.
  const std::vector<Case> cases = {
      {"first time in", facts([](EntryFacts&) {}), EntryWay::Waiting, "FIRST"},
      {"not of the class", facts([](EntryFacts& f) { f.member = false; }), EntryWay::Refused, "ROOM_FORBIDDEN"},
      {"before it opens", facts([](EntryFacts& f) { f.sessionState = "NOT_YET"; }), EntryWay::Refused, "NOT_YET"},
      {"after it ended", facts([](EntryFacts& f) { f.sessionState = "ENDED"; }), EntryWay::Refused, "ENDED"},
      {"removed, even when readmitted before",
       facts([](EntryFacts& f) { f.removed = true; f.seat = SeatFacts{"tablet", std::nullopt}; }), EntryWay::Refused, "REMOVED"},
      {"locked room, never in", facts([](EntryFacts& f) { f.roomLocked = true; }), EntryWay::Refused, "ROOM_LOCKED"},
      {"re-admitted: straight in, even locked",
       facts([](EntryFacts& f) { f.readmitted = true; f.roomLocked = true; }), EntryWay::InRoom, "READMITTED"},
      {"admitted on this device, within two minutes, even locked",
       facts([](EntryFacts& f) { f.admission = AdmissionFacts{"e1", "tablet", now - ADMISSION_GRANT_MS}; f.roomLocked = true; }),
       EntryWay::InRoom, "ADMITTED"},
      {"admission lapsed", facts([](EntryFacts& f) { f.admission = AdmissionFacts{"e1", "tablet", now - ADMISSION_GRANT_MS - 1}; }),
       EntryWay::Waiting, "FIRST"},
      {"admission of another device", facts([](EntryFacts& f) { f.admission = AdmissionFacts{"e1", "phone", now}; }),
       EntryWay::Waiting, "FIRST"},
      {"back within the minute, locked", facts([](EntryFacts& f) { f.seat = SeatFacts{"tablet", now - REJOIN_WINDOW_MS}; f.roomLocked = true; }),
       EntryWay::InRoom, "REJOIN"},
      {"back after the minute", facts([](EntryFacts& f) { f.seat = SeatFacts{"tablet", now - REJOIN_WINDOW_MS - 1}; }),
       EntryWay::Waiting, "REJOIN"},
      {"back after the minute, locked", facts([](EntryFacts& f) { f.seat = SeatFacts{"tablet", now - REJOIN_WINDOW_MS - 1}; f.roomLocked = true; }),
       EntryWay::Refused, "ROOM_LOCKED"},
      {"still in, same device", facts([](EntryFacts& f) { f.seat = SeatFacts{"tablet", std::nullopt}; }), EntryWay::InRoom, "IN_ROOM"},
      {"still in on another device", facts([](EntryFacts& f) { f.seat = SeatFacts{"phone", std::nullopt}; }), EntryWay::Waiting,
       "OTHER_DEVICE"},
      {"back from another device within the minute", facts([](EntryFacts& f) { f.seat = SeatFacts{"phone", now - 1000}; }),
       EntryWay::Waiting, "REJOIN"},
  };
  // Each case must match both the way and the reason.
  for (const auto& c : cases) {
    const auto decision = decideEntry(c.facts);
    EXPECT_EQ(decision.way, c.way) << c.name;
    EXPECT_EQ(decision.reason, c.reason) << c.name;
  }
}

TEST_F(StudentsTest, EveryClassHasItsStudentsAsAccountsThatSignInOnTheStudentSurfaceOnly) {
  // The LEFT JOIN keeps a student without a student account in the count as 0 for their class, so
  // the expected 25 and 8 mean every student has an account.
  auto perClass = peek_.prepare(
      "SELECT c.name, COUNT(a.id) FROM students st JOIN classes c ON c.id = st.class_id "
      "LEFT JOIN accounts a ON a.id = st.account_id AND a.kind = 'STUDENT' GROUP BY c.id ORDER BY c.name");
  std::map<std::string, int64_t> accounts;
  while (perClass.step()) accounts[perClass.text(0)] = perClass.integer(1);
  EXPECT_EQ(accounts, (std::map<std::string, int64_t>{{"Lớp 4A", 25}, {"Lớp 5B", 8}}));
  auto unlinked = peek_.prepare("SELECT COUNT(*) FROM students WHERE account_id IS NULL");
  unlinked.step();
  EXPECT_EQ(unlinked.integer(0), 0);

  const auto an = studentLogin("hs.an", "hocsinh-2026", "an-device-0123456789abcdef0123");
  // The id is taken from the reply itself, so only the name fields and class are really compared.
  EXPECT_EQ(an["data"]["studentLogin"]["student"], (json{{"id", an["data"]["studentLogin"]["student"]["id"]},
                                                         {"fullName", "Lê Minh An"}, {"givenName", "Minh An"}, {"className", "Lớp 4A"}}));
  const auto thao = signIn("hs.4a.12");
  EXPECT_EQ(asStudent(thao, "{ me { fullName givenName } }")["data"]["me"],
            (json{{"fullName", "Phan Thị Thảo"}, {"givenName", "Thảo"}}));
  signIn("hs.4a.25");
  signIn("hs.5b.08", "hocsinh-5b");

  struct Refused {
    const char* user;
    const char* password;
    const char* status;
  };
  // Three refusals: a wrong password, a teacher account on the student login (NOT_A_STUDENT), and
  // a 5B student using 4A's password. None of them returns a token.
  for (const auto& r : std::vector<Refused>{{"hs.4a.03", "wrong-password", "INVALID_CREDENTIALS"},
                                            {"gv.lan", "Lop4A-Norvanta", "NOT_A_STUDENT"},
                                            {"hs.5b.01", "hocsinh-4a", "INVALID_CREDENTIALS"}}) {
    const auto reply = studentLogin(r.user, r.password, "refused-device-0123456789abcdef");
    EXPECT_EQ(reply["data"]["studentLogin"]["status"], r.status) << r.user;
    EXPECT_TRUE(reply["data"]["studentLogin"]["sessionToken"].is_null()) << r.user;
  }
  // The teacher client's sign-in still sends students to their own app.
  const auto teacherSide = run_->graphql(
      "mutation($input: LoginInput!) { login(input: $input) { status sessionToken } }",
      {{"input", {{"username", "hs.4a.02"}, {"password", "hocsinh-4a"}, {"surface", "CLASSROOM"}, {"client", "WEB"},
                  {"device", {{"label", "Máy"}, {"platform", "LINUX"}}}, {"schoolCode", "demo"}}}},
      headersOf("student-at-teacher-0123456789abcdef")).payload();
  // A student using the teacher login gets STUDENT_USE_APP instead of a session.
  EXPECT_EQ(teacherSide["data"]["login"]["status"], "STUDENT_USE_APP");
}

TEST_F(StudentsTest, AStudentTokenIsNoCredentialOnAnyTeacherSurfaceNorATeachersOnTheStudents) {
  const auto student = signIn("hs.4a.02");
  admitted(student, live_);
  // The snapshot is taken after admission, so only changes made by the refused calls below would
  // show.
  const int64_t before = storedRows();

  // GraphQL of the teacher client: as if there were no session at all.
  EXPECT_TRUE(run_->graphql("{ me { id } }", {}, headersOf(student.device, student.token)).payload()["data"]["me"].is_null());
  const auto classSession = run_->graphql("query($id: ID!) { classSession(id: $id) { id } }", {{"id", live_}},
                                          headersOf(student.device, student.token)).payload();
  EXPECT_EQ(reasonOf(classSession), "SESSION_EXPIRED") << classSession.dump();
  const auto admit = run_->graphql("mutation($s: ID!) { setRoomLock(sessionId: $s, locked: true) { id } }", {{"s", live_}},
                                   headersOf(student.device, student.token)).payload();
  EXPECT_EQ(reasonOf(admit), "SESSION_EXPIRED") << admit.dump();
  // Sockets: offered as the desktop's bearer token, it is refused as an unknown session.
  for (const char* path : {"/edu/ws", "/edu/collab"}) {
    RtTestClient socket;
    ASSERT_TRUE(socket.connect(run_->port(), "bearer." + student.token + ", " +
                                                 (std::string(path) == "/edu/ws" ? "norvanta.rt.v1" : "norvanta.collab.v1"),
                               {}, {}, path).upgraded);
    EXPECT_TRUE(socket.waitClosed()) << path;
    EXPECT_EQ(socket.closeCode(), 4401u) << path;
  }
  // The student surface does not take a teacher's token either.
  EXPECT_TRUE(run_->graphql("{ me { id } }", {}, headersOf(kTeacherDevice, teacherToken_), "/edu/student/graphql")
                  .payload()["data"]["me"].is_null());
  // A teacher's token is likewise refused on the student path with SESSION_EXPIRED.
  EXPECT_EQ(reasonOf(run_->graphql(kEnter, {{"s", live_}}, headersOf(kTeacherDevice, teacherToken_), "/edu/student/graphql").payload()),
            "SESSION_EXPIRED");
  EXPECT_EQ(storedRows(), before);
}

TEST_F(StudentsTest, EnteringIsRefusedWithTheReasonAndNothingStored) {
  const auto fourA = signIn("hs.4a.03");
  const auto fiveB = signIn("hs.5b.02", "hocsinh-5b");
  const auto removed = signIn("hs.4a.04");
  // One student is admitted and removed, then the room is locked. This gives the REMOVED and
  // ROOM_LOCKED cases below the state they need.
  admitted(removed, live_);
  asTeacher("mutation($s: ID!, $a: ID!) { removeStudent(sessionId: $s, accountId: $a) { removalId } }",
            {{"s", live_}, {"a", removed.id}});
  asTeacher("mutation($s: ID!) { setRoomLock(sessionId: $s, locked: true) { id roomLocked } }", {{"s", live_}});
  const int64_t before = storedRows();

  struct Case {
    const char* name;
    const Student* student;
    std::string session;
    const char* reason;
  };
  // An unknown session gives a student ROOM_FORBIDDEN. A teacher gets NOT_STAFF for the same case
  // in the class control test.
  const std::vector<Case> cases = {
      {"a student of another class", &fiveB, live_, "ROOM_FORBIDDEN"},
      {"a session that has not opened", &fiveB, lessonTitled("Unit 7: Our favourite school activities"), "NOT_YET"},
      {"a session that ended", &fourA, lessonTitled("Tập đọc: Những hạt thóc giống"), "ENDED"},
      {"an unknown session", &fourA, "no-such-session", "ROOM_FORBIDDEN"},
      {"a removed student", &removed, live_, "REMOVED"},
      {"a locked room", &fourA, live_, "ROOM_LOCKED"},
  };
  for (const auto& c : cases) {
    const auto reply = enter(*c.student, c.session);
    EXPECT_EQ(reasonOf(reply), c.reason) << c.name << ": " << reply.dump();
    // Every refusal carries the code FORBIDDEN, and its reason sits in extensions.
    EXPECT_EQ(reply["errors"][0]["extensions"]["code"], "FORBIDDEN") << c.name;
  }
  // What only a student in the room may do.
  for (const auto& [query, name] : std::vector<std::pair<std::string, std::string>>{
           {"mutation($s: ID!) { raiseHand(sessionId: $s) }", "raise a hand"},
           {"mutation($s: ID!) { sendReaction(sessionId: $s, emoji: CLAP) }", "react"},
           {"query($s: ID!) { sessionBoard(sessionId: $s) }", "open the board"}}) {
    // The same three in-room actions get three different reasons: a classmate not in the room, a
    // student of another class, and a removed student.
    EXPECT_EQ(reasonOf(asStudent(fourA, query, {{"s", live_}})), "NOT_IN_ROOM") << name;
    EXPECT_EQ(reasonOf(asStudent(fiveB, query, {{"s", live_}})), "ROOM_FORBIDDEN") << name;
    EXPECT_EQ(reasonOf(asStudent(removed, query, {{"s", live_}})), "REMOVED") << name;
  }
  EXPECT_EQ(storedRows(), before);
}

TEST_F(StudentsTest, TheLobbyAdmitsOnlyTheDeviceThatWaitedAndTheStudentHearsItOnItsOwnChannel) {
  const auto binh = signIn("hs.4a.02");
  const auto chi = signIn("hs.4a.04");
  auto teacher = teacherChannel(live_);
  auto binhChannel = studentChannel(binh, live_);
  auto chiChannel = studentChannel(chi, live_);

  const auto waiting = enterOk(binh, live_);
  EXPECT_EQ(waiting["status"], "WAITING");
  EXPECT_EQ(waiting["reason"], "FIRST");
  // A first entry tells the teacher's channel that the lobby changed.
  EXPECT_TRUE(teacher->nextOf("lobby.changed"));
  // Asking again keeps the one row.
  EXPECT_EQ(enterOk(binh, live_)["entryId"], waiting["entryId"]);

  EXPECT_EQ(asTeacher("mutation($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }",
                      {{"s", live_}, {"e", {waiting["entryId"]}}})["data"]["admitFromLobby"], true);
  // The admission reaches Bình's own channel, carrying both the entry id and the session id.
  const auto admittedMessage = binhChannel->nextOf("admitted");
  ASSERT_TRUE(admittedMessage);
  EXPECT_EQ((*admittedMessage)["entry_id"], waiting["entryId"]);
  EXPECT_EQ((*admittedMessage)["session_id"], live_);
  // The admission is the device's that waited: the same student on another device waits.
  const auto phone = signIn("hs.4a.02", "hocsinh-4a", "binh-phone-0123456789abcdef0123");
  EXPECT_EQ(enterOk(phone, live_)["status"], "WAITING");
  const auto inRoom = enterOk(binh, live_);
  // Only the device that waited enters with ADMITTED, on the same entryId. Entering again reports
  // IN_ROOM, and the phone is told OTHER_DEVICE.
  EXPECT_EQ(inRoom, (json{{"status", "IN_ROOM"}, {"reason", "ADMITTED"}, {"entryId", waiting["entryId"]}}));
  EXPECT_EQ(enterOk(binh, live_)["reason"], "IN_ROOM");
  EXPECT_EQ(enterOk(phone, live_)["reason"], "OTHER_DEVICE");

  // Back within the minute after leaving, even with the room locked.
  EXPECT_EQ(asStudent(binh, "mutation($s: ID!) { leaveSession(sessionId: $s) }", {{"s", live_}})["data"]["leaveSession"], true);
  // The room is locked after Bình leaves. His return within REJOIN_WINDOW_MS still gets in as
  // REJOIN.
  asTeacher("mutation($s: ID!) { setRoomLock(sessionId: $s, locked: true) { id } }", {{"s", live_}});
  EXPECT_EQ(enterOk(binh, live_)["reason"], "REJOIN");

  // Lobby, roster and lock news is the teachers'; the admission was only Bình's.
  EXPECT_TRUE(teacher->nextOf("room.lock.changed"));
  // This timed-out read ends Chi's channel, so a new one is opened before the next check.
  EXPECT_FALSE(chiChannel->nextOf("admitted", 300ms));
  auto chiAgain = studentChannel(chi, live_);
  // The room is unlocked so that Chi's entry reaches the lobby and the teacher gets lobby.changed.
  asTeacher("mutation($s: ID!) { setRoomLock(sessionId: $s, locked: false) { id } }", {{"s", live_}});
  enterOk(chi, live_);
  EXPECT_TRUE(teacher->nextOf("lobby.changed"));
  // Two frames are read from Chi's new channel. Any frame that arrives must be neither lobby news
  // nor lock news.
  for (const auto& frame : {chiAgain->next(300ms), chiAgain->next(300ms)}) {
    if (frame) {
      EXPECT_NE((*frame)["type"], "lobby.changed");
      EXPECT_NE((*frame)["type"], "room.lock.changed");
    }
  }
}

TEST_F(StudentsTest, ARemovedStudentHearsOnlyTheirReadmissionAndComesBackWithoutWaiting) {
  const auto dung = inRoom("hs.4a.05");
  const auto em = inRoom("hs.4a.06");
  auto dungChannel = studentChannel(dung, live_);
  auto emChannel = studentChannel(em, live_);

  const auto removal = asTeacher("mutation($s: ID!, $a: ID!) { removeStudent(sessionId: $s, accountId: $a) { removalId } }",
                                 {{"s", live_}, {"a", dung.id}})["data"]["removeStudent"]["removalId"];
  // The removed student's channel gets participant.removed with the same removal id.
  const auto removed = dungChannel->nextOf("participant.removed");
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["removal_id"], removal);
  // A channel opened while removed is still let watch, to hear a re-admission.
  auto dungLater = studentChannel(dung, live_);

  // While removed, what the class hears is not theirs. (A test client's read that runs out ends
  // its socket: each "hears nothing" is that channel's last read.)
  EXPECT_EQ(asStudent(em, "mutation($s: ID!) { raiseHand(sessionId: $s) }", {{"s", live_}})["data"]["raiseHand"], true);
  // Em's raised hand reaches Em's own channel but not the removed student's.
  EXPECT_TRUE(emChannel->nextOf("hands.changed"));
  EXPECT_FALSE(dungChannel->nextOf("hands.changed", 300ms));

  // The room is locked before re-admission to show that READMITTED gets in regardless.
  asTeacher("mutation($s: ID!) { setRoomLock(sessionId: $s, locked: true) { id } }", {{"s", live_}});
  const auto readmission = asTeacher("mutation($s: ID!, $a: ID!) { readmitStudent(sessionId: $s, accountId: $a) { removalId } }",
                                     {{"s", live_}, {"a", dung.id}});
  // Re-admission returns the removal id of the original removal.
  EXPECT_EQ(readmission["data"]["readmitStudent"]["removalId"], removal);
  const auto readmitted = dungLater->nextOf("participant.readmitted");
  ASSERT_TRUE(readmitted);
  EXPECT_EQ((*readmitted)["removal_id"], removal);
  EXPECT_EQ(enterOk(dung, live_)["reason"], "READMITTED");
  // Back in, the class's news is theirs again.
  asStudent(em, "mutation($s: ID!) { lowerHand(sessionId: $s) }", {{"s", live_}});
  EXPECT_TRUE(dungLater->nextOf("hands.changed"));
  EXPECT_FALSE(emChannel->nextOf("participant.readmitted", 300ms)) << "only the removed student hears it";
}

TEST_F(StudentsTest, HandsAndReactionsReachTheClassOnlyFromStudentsInTheRoom) {
  const auto giang = inRoom("hs.4a.07");
  const auto hoa = inRoom("hs.4a.08");
  auto teacher = teacherChannel(live_);
  auto hoaChannel = studentChannel(hoa, live_);

  // The hand is raised with a pin. The check below confirms that pin_x was stored as 120.
  const auto raise = asStudent(giang, "mutation($s: ID!, $p: HandPinInput) { raiseHand(sessionId: $s, pin: $p) }",
                               {{"s", live_}, {"p", {{"boardId", "b"}, {"pageId", "p"}, {"x", 120}, {"y", 340}}}});
  EXPECT_EQ(raise["data"]["raiseHand"], true) << raise.dump();
  EXPECT_TRUE(teacher->nextOf("hands.changed"));
  EXPECT_TRUE(hoaChannel->nextOf("hands.changed"));
  {
    auto hand = peek_.prepare("SELECT pin_x, pin_y FROM raised_hands WHERE session_id = ?1 AND account_id = ?2");
    hand.bindAll({live_, giang.id});
    ASSERT_TRUE(hand.step());
    EXPECT_EQ(hand.integer(0), 120);
  }

  EXPECT_EQ(asStudent(giang, "mutation($s: ID!) { sendReaction(sessionId: $s, emoji: HEART) }", {{"s", live_}})["data"]["sendReaction"], true);
  // The reaction reaches both the teacher and the other student, naming its sender.
  for (auto* channel : {teacher.get(), hoaChannel.get()}) {
    const auto reaction = channel->nextOf("reaction");
    ASSERT_TRUE(reaction);
    EXPECT_EQ((*reaction)["from_account_id"], giang.id);
    EXPECT_EQ((*reaction)["emoji"], "HEART");
  }
  // An emoji outside the six is refused before it reaches anyone.
  const auto unknown = asStudent(giang, "mutation($s: ID!) { sendReaction(sessionId: $s, emoji: ROCKET) }", {{"s", live_}});
  EXPECT_TRUE(unknown.contains("errors"));
  EXPECT_FALSE(hoaChannel->nextOf("reaction", 300ms));

  const auto left = asStudent(giang, "mutation($s: ID!) { leaveSession(sessionId: $s) }", {{"s", live_}});
  EXPECT_EQ(left["data"]["leaveSession"], true) << left.dump();
  // Leaving the session deletes the student's raised hand from the table.
  auto lowered = peek_.prepare("SELECT COUNT(*) FROM raised_hands WHERE session_id = ?1");
  lowered.bind(1, live_);
  lowered.step();
  EXPECT_EQ(lowered.integer(0), 0) << "leaving lowers the hand";
}

TEST_F(StudentsTest, ASpeakTurnReachesOnlyTheInvitedDeviceWhichAnswersIt) {
  const auto khoa = inRoom("hs.4a.09");
  const auto lan = inRoom("hs.4a.10");
  const auto outside = signIn("hs.4a.11");
  auto teacher = teacherChannel(live_);
  auto khoaChannel = studentChannel(khoa, live_);
  auto lanChannel = studentChannel(lan, live_);
  // Khoa raises a hand first, so the check that an invitation lowers it has a hand to lower.
  asStudent(khoa, "mutation($s: ID!) { raiseHand(sessionId: $s) }", {{"s", live_}});

  const std::string kInvite =
      "mutation($s: ID!, $a: ID!) { inviteToSpeak(sessionId: $s, accountId: $a) { id status account { id givenName } } }";
  const auto invited = asTeacher(kInvite, {{"s", live_}, {"a", khoa.id}});
  const auto& turn = invited["data"]["inviteToSpeak"];
  ASSERT_EQ(turn["status"], "INVITING") << invited.dump();
  EXPECT_EQ(turn["account"]["id"], khoa.id);
  const auto message = khoaChannel->nextOf("speak.invited");
  ASSERT_TRUE(message);
  EXPECT_EQ((*message)["turn_id"], turn["id"]);
  EXPECT_FALSE((*message)["from_account_id"].get<std::string>().empty());
  // Inviting the same student again returns the turn that is already open instead of a new one.
  EXPECT_EQ(asTeacher(kInvite, {{"s", live_}, {"a", khoa.id}})["data"]["inviteToSpeak"]["id"], turn["id"]) << "the open turn";
  auto hands = peek_.prepare("SELECT COUNT(*) FROM raised_hands WHERE session_id = ?1");
  hands.bind(1, live_);
  hands.step();
  EXPECT_EQ(hands.integer(0), 0) << "the invited hand comes down";
  hands.reset();

  const std::string kAnswer =
      "mutation($s: ID!, $t: ID!, $a: TurnAnswer!) { answerSpeakTurn(sessionId: $s, turnId: $t, status: $a) }";
  // An answer from any other student is refused as TURN_NOT_FOUND.
  EXPECT_EQ(reasonOf(asStudent(lan, kAnswer, {{"s", live_}, {"t", turn["id"]}, {"a", "SPEAKING"}})), "TURN_NOT_FOUND");
  EXPECT_EQ(asStudent(khoa, kAnswer, {{"s", live_}, {"t", turn["id"]}, {"a", "SPEAKING"}})["data"]["answerSpeakTurn"], true);
  EXPECT_TRUE(teacher->nextOf("speak.changed"));
  // A student who is not in the room cannot be invited.
  EXPECT_EQ(reasonOf(asTeacher(kInvite, {{"s", live_}, {"a", outside.id}})), "NOT_IN_ROOM");

  const auto ended = asTeacher("mutation($s: ID!, $t: ID!) { endSpeakTurn(sessionId: $s, turnId: $t) { status } }",
                               {{"s", live_}, {"t", turn["id"]}});
  EXPECT_EQ(ended["data"]["endSpeakTurn"]["status"], "ENDED");
  const auto over = khoaChannel->nextOf("speak.ended");
  ASSERT_TRUE(over);
  EXPECT_EQ((*over)["turn_id"], turn["id"]);
  // After the teacher ends the turn, answering it is refused as TURN_ENDED.
  EXPECT_EQ(reasonOf(asStudent(khoa, kAnswer, {{"s", live_}, {"t", turn["id"]}, {"a", "SPEAKING"}})), "TURN_ENDED");
  EXPECT_FALSE(lanChannel->nextOf("speak.invited", 300ms)) << "only the invited device hears it";
}

TEST_F(StudentsTest, AStudentOfAnotherClassCannotWatchTheSession) {
  const auto fiveB = signIn("hs.5b.03", "hocsinh-5b");
  // The raw channel is used because it does not wait for "watching". The first frame here is the
  // error.
  auto client = channel("student." + fiveB.token, live_);
  const auto error = client->nextOf("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["code"], "FORBIDDEN");
  EXPECT_EQ((*error)["session_id"], live_);
}

}  // namespace
