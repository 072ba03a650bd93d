/*
 * Each test gets its own server and data directory, so tests share no state. The constructor
 * builds them in a fixed order: a unique temp directory, a SchoolRun started on it at kNow, then
 * peek_, a second handle on the same SQLite file. peek_ lets tests read tables directly. The
 * constructor then signs the teacher in and looks up the live lesson. The helpers build on one
 * another: studentLogin under signIn, enter under enterOk, under admitted, under inRoom, and
 * channel under studentChannel and teacherChannel. The destructor stops the server before deleting
 * the directory.
 */
#pragma once
// A school server on loopback with the demo school at 09:00 on a school day, signed in as the
// demo teacher, with students signing in on their own surface: the ground of the tests of who is
// in a class session.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "realtime/rt_test_client.h"
#include "school_run.h"
#include "store/database.h"
#include "util/random_ids.h"

namespace norvanta::server::testing {

using nlohmann::json;

// The fixed instant handed to SchoolRun as its clock. Which lessons are open, not yet open or
// already ended in every test follows from it.
inline const std::string kNow = "2026-12-14T09:00:00+07:00";

// The Authorization header is added only for a non-empty token. With no token the request carries
// just the device key, which is how logins and join-link redemptions are sent.
inline std::map<std::string, std::string> headersOf(const std::string& device, const std::string& token = "") {
  std::map<std::string, std::string> headers = {
      {"Content-Type", "application/json"}, {"X-Requested-With", "norvanta"}, {"X-Norvanta-Device", device}};
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return headers;
}

struct Student {
  std::string username, token, id, device;
};

inline const std::string kStudentLogin =
    "mutation($input: StudentLoginInput!) { studentLogin(input: $input) { status message sessionToken "
    "student { id fullName givenName className } } }";
inline const std::string kEnter = "mutation($s: ID!) { enterSession(sessionId: $s) { status reason entryId } }";

class ClassroomTest : public ::testing::Test {
 protected:
  // Members are built in declaration order (dataDir_, run_, peek_), so the server has created
  // school.sqlite3 before peek_ opens it. The extra "data" level lets the destructor remove the
  // whole per-test parent directory.
  ClassroomTest()
      : dataDir_(std::filesystem::temp_directory_path() / ("norvanta-students-" + newRequestId()) / "data"),
        run_(std::make_unique<SchoolRun>(dataDir_, kNow)),
        peek_((dataDir_ / "school.sqlite3").string()) {
    const auto reply = run_->graphql(
        "mutation($input: LoginInput!) { login(input: $input) { status sessionToken } }",
        {{"input", {{"username", "gv.lan"}, {"password", "Lop4A-Norvanta"}, {"surface", "CLASSROOM"}, {"client", "WEB"},
                    {"device", {{"label", "Máy giáo viên"}, {"platform", "LINUX"}}}, {"schoolCode", "demo"}}}},
        headersOf(kTeacherDevice)).payload();
    // get<std::string> throws if the login returned no token, so a failed teacher login stops the
    // test in its constructor instead of running with an empty token.
    teacherToken_ = reply["data"]["login"]["sessionToken"].get<std::string>();
    // live_ is the first lesson by starts_at with this title. Every test treats it as the session
    // that is open at kNow.
    live_ = lessonTitled("Phân số bằng nhau");
  }
  ~ClassroomTest() override {
    // The server is stopped before remove_all, so it is not still using the files that are being
    // deleted.
    run_.reset();
    std::filesystem::remove_all(dataDir_.parent_path());
  }

  static constexpr const char* kTeacherDevice = "teacher-device-key-0123456789abcdef";

  std::string lessonTitled(const std::string& title) {
    // ORDER BY starts_at with LIMIT 1 makes the pick deterministic when a title appears more than
    // once.
    auto row = peek_.prepare("SELECT id FROM lessons WHERE title = ?1 ORDER BY starts_at LIMIT 1");
    row.bind(1, title);
    EXPECT_TRUE(row.step()) << title;
    return row.text(0);
  }

  json studentLogin(const std::string& username, const std::string& password, const std::string& device) {
    return run_->graphql(kStudentLogin,
                         {{"input", {{"schoolCode", "demo"}, {"username", username}, {"password", password},
                                     {"device", {{"label", "Máy tính bảng"}, {"platform", "ANDROID"}}}}}},
                         headersOf(device), "/edu/student/graphql")
        .payload();
  }

  // Without a device, one is derived from the username. For example "hs.4a.02" becomes
  // "device-of-hs_4a_02-0123456789abcdef", so each student gets a stable key of their own.
  Student signIn(const std::string& username, const std::string& password = "hocsinh-4a", std::string device = {}) {
    if (device.empty()) {
      device = "device-of-" + username + "-0123456789abcdef";
      std::replace(device.begin(), device.end(), '.', '_');  // device keys are URL-safe base64
    }
    const auto reply = studentLogin(username, password, device);
    EXPECT_EQ(reply["data"]["studentLogin"]["status"], "OK") << reply.dump();
    const auto& result = reply["data"]["studentLogin"];
    // The token, id and device are returned together because later calls need the same device key
    // alongside the token.
    return {username, result["sessionToken"].get<std::string>(), result["student"]["id"].get<std::string>(), device};
  }

  json asStudent(const Student& s, const std::string& query, const json& variables = json::object()) {
    // Student calls go to the student GraphQL path; asTeacher below uses the run's default path.
    return run_->graphql(query, variables, headersOf(s.device, s.token), "/edu/student/graphql").payload();
  }
  json asTeacher(const std::string& query, const json& variables = json::object()) {
    return run_->graphql(query, variables, headersOf(kTeacherDevice, teacherToken_)).payload();
  }

  json enter(const Student& s, const std::string& session) { return asStudent(s, kEnter, {{"s", session}}); }
  json enterOk(const Student& s, const std::string& session) {
    const auto reply = enter(s, session);
    EXPECT_FALSE(reply.contains("errors")) << reply.dump();
    return reply["data"]["enterSession"];
  }
  // A student let into the live lesson through the lobby.
  void admitted(const Student& s, const std::string& session) {
    // The ASSERT on WAITING means this helper only fits a student who has neither a seat nor an
    // admission yet. The second enter must then turn the admission into IN_ROOM.
    const auto waiting = enterOk(s, session);
    ASSERT_EQ(waiting["status"], "WAITING");
    asTeacher("mutation($s: ID!, $e: [ID!]!) { admitFromLobby(sessionId: $s, entryIds: $e) }",
              {{"s", session}, {"e", {waiting["entryId"]}}});
    ASSERT_EQ(enterOk(s, session)["status"], "IN_ROOM");
  }

  // A student signed in and let into the live lesson.
  Student inRoom(const std::string& username) {
    auto student = signIn(username);
    admitted(student, live_);
    return student;
  }

  std::unique_ptr<RtTestClient> channel(const std::string& protocols, const std::string& session) {
    // The credential travels as the first WebSocket subprotocol ("student.<token>" or
    // "bearer.<token>"), followed by the protocol name. A watch for the session is sent straight
    // away. This raw form waits for no reply, so a test can read an error frame instead.
    auto client = std::make_unique<RtTestClient>();
    EXPECT_TRUE(client->connect(run_->port(), protocols + ", norvanta.rt.v1").upgraded);
    client->send({{"type", "watch"}, {"session_id", session}});
    return client;
  }
  std::unique_ptr<RtTestClient> studentChannel(const Student& s, const std::string& session) {
    // Waiting for the "watching" acknowledgement here means messages sent after this returns can
    // be expected on the channel.
    auto client = channel("student." + s.token, session);
    EXPECT_TRUE(client->nextOf("watching")) << s.username;
    return client;
  }
  std::unique_ptr<RtTestClient> teacherChannel(const std::string& session) {
    auto client = channel("bearer." + teacherToken_, session);
    EXPECT_TRUE(client->nextOf("watching"));
    return client;
  }

  // What a refusal must leave as it was: every row of the class-session tables.
  int64_t storedRows() {
    // This yields a single total over all lobby entries whatever their status, all seats,
    // removals, raised hands and locked lessons. A refused call must leave that number equal.
    auto row = peek_.prepare(
        "SELECT (SELECT COUNT(*) FROM lobby_entries) + (SELECT COUNT(*) FROM session_seats) + "
        "(SELECT COUNT(*) FROM session_removals) + (SELECT COUNT(*) FROM raised_hands) + "
        "(SELECT COUNT(*) FROM lessons WHERE room_locked <> 0)");
    row.step();
    return row.integer(0);
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<SchoolRun> run_;
  Database peek_;
  std::string teacherToken_;
  std::string live_;
};

inline std::string reasonOf(const json& reply) {
  // The reason comes from the first error's extensions. A successful reply, or an error without a
  // reason, gives an empty string, which fails any comparison with an expected reason.
  return reply.contains("errors") ? reply["errors"][0]["extensions"].value("reason", std::string()) : std::string();
}

}  // namespace norvanta::server::testing
