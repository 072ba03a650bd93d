// The whole school server over loopback, as `make run` starts it: restarts on one data folder,
// what a join link's login reaches, and which carrier a login token is good on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "api/school_server.h"
#include "http_test_client.h"
#include "ws_test_socket.h"
#include "demo_server_options.h"
#include "school_run.h"

using namespace norvanta::server;
using namespace norvanta::server::testing;
using nlohmann::json;
namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

// Desktop requests name their device key in X-Norvanta-Device and carry the token as a Bearer
// Authorization header.
std::map<std::string, std::string> desktop(const std::string& device, const std::string& token = "") {
  std::map<std::string, std::string> headers = {
      {"Content-Type", "application/json"}, {"X-Requested-With", "norvanta"}, {"X-Norvanta-Device", device}};
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return headers;
}

// Browser requests name the classroom surface and carry the login only as a cookie.
std::map<std::string, std::string> browser(const std::string& cookies = "") {
  std::map<std::string, std::string> headers = {
      {"Content-Type", "application/json"}, {"X-Requested-With", "norvanta"}, {"X-Norvanta-Surface", "classroom"}};
  if (!cookies.empty()) headers["Cookie"] = cookies;
  return headers;
}

const std::string kLogin =
    "mutation($input: LoginInput!) { login(input: $input) { status sessionToken } }";

// The input says surface CLASSROOM and client WEB, and the same input serves both the desktop and
// the browser login.
json loginInput(const std::string& user, const std::string& password) {
  return {{"input", {{"username", user}, {"password", password}, {"surface", "CLASSROOM"}, {"client", "WEB"},
                     {"device", {{"label", "Máy thử"}, {"platform", "LINUX"}}}, {"schoolCode", "demo"}}}};
}

// A failed login fails the test, and get<std::string>() then throws on the absent token.
std::string desktopLogin(SchoolRun& run, const std::string& device) {
  const auto reply = run.graphql(kLogin, loginInput("gv.lan", "Lop4A-Norvanta"), desktop(device)).payload();
  EXPECT_EQ(reply["data"]["login"]["status"], "OK") << reply.dump();
  return reply["data"]["login"]["sessionToken"].get<std::string>();
}

const std::string kMyDay = "{ myDay { date lessons { title date status entry { sessionId } } } }";

// The statuses of My Day's lessons, each checked to lie on `date`.
std::multiset<std::string> statusesOn(const json& myDay, const std::string& date) {
  std::multiset<std::string> statuses;
  EXPECT_EQ(myDay["date"], date);
  for (const auto& lesson : myDay["lessons"]) {
    EXPECT_EQ(lesson["date"], date) << lesson.dump();
    statuses.insert(lesson["status"].get<std::string>());
  }
  return statuses;
}

// Returns the session that roomEntry leads to for a subject; the tests compare these ids across
// logins and restarts.
std::string sessionOfSubject(SchoolRun& run, const std::map<std::string, std::string>& auth, const std::string& subject) {
  const auto entry = run.graphql("query($s: ID) { roomEntry(subjectId: $s) { session { id } } }", {{"s", subject}}, auth).payload();
  return entry["data"]["roomEntry"]["session"]["id"].get<std::string>();
}

// Each folder is per process and emptied first, so no earlier run's database is reused; data lies
// one level down so the whole parent can be removed afterwards.
std::filesystem::path freshDataDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("norvanta-" + name + "-" + std::to_string(::getpid())) / "data";
  std::filesystem::remove_all(dir.parent_path());
  return dir;
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Only the permission bits are kept.
  return st.st_mode & 0777;
}

}  // namespace

TEST(SchoolServerRuns, StartingAgainTheSameDayKeepsTodaysLessonsSessionsAndBoards) {
  const auto dataDir = freshDataDir("restart");
  std::string token, live, board;
  {
    // Past one in the night: the demo's earlier lessons still fall on this school day.
    SchoolRun run(dataDir, "2026-12-14T01:08:00+07:00");
    // The data folder is private to its owner (0700) and the database is readable and writable
    // only by its owner (0600).
    EXPECT_EQ(modeOf(dataDir), 0700u);
    EXPECT_EQ(modeOf(dataDir / "school.sqlite3"), 0600u);
    token = desktopLogin(run, "restart-device-key-00000000000");
    const auto auth = desktop("restart-device-key-00000000000", token);
    const auto day = run.graphql(kMyDay, json::object(), auth).payload()["data"]["myDay"];
    // A multiset ignores order but keeps duplicates: two DONE, one ONGOING and three UPCOMING.
    EXPECT_EQ(statusesOn(day, "2026-12-14"), (std::multiset<std::string>{"DONE", "DONE", "ONGOING", "UPCOMING", "UPCOMING", "UPCOMING"}));
    live = sessionOfSubject(run, auth, "toan-4a");
    board = run.graphql("mutation($s: ID!) { ensureBoard(sessionId: $s) { id } }", {{"s", live}}, auth)
                .payload()["data"]["ensureBoard"]["id"];
  }
  // Later the same night, and again just before midnight: the server starts, the login, the
  // class session and its board are still there, and My Day still has its three kinds of lesson.
  for (const char* later : {"2026-12-14T01:45:00+07:00", "2026-12-14T23:50:00+07:00"}) {
    // Each later start reuses the folder, so the token, session and board must come from the
    // stored database.
    SchoolRun run(dataDir, later);
    const auto auth = desktop("restart-device-key-00000000000", token);
    const auto day = run.graphql(kMyDay, json::object(), auth).payload()["data"]["myDay"];
    EXPECT_EQ(statusesOn(day, "2026-12-14"), (std::multiset<std::string>{"DONE", "DONE", "ONGOING", "UPCOMING", "UPCOMING", "UPCOMING"}))
        << later;
    EXPECT_EQ(sessionOfSubject(run, auth, "toan-4a"), live) << later;
    const auto kept = run.graphql("query($b: ID!) { board(id: $b) { id sessionId } }", {{"b", board}}, auth).payload();
    EXPECT_EQ(kept["data"]["board"]["sessionId"], live) << later << kept.dump();
  }
  std::filesystem::remove_all(dataDir.parent_path());
}

TEST(SchoolServerRuns, AJoinLinksLoginReachesOnlyItsClassSessionAndKeepsToTheDeviceLimit) {
  const auto dataDir = freshDataDir("join-scope");
  SchoolRun run(dataDir, "2026-12-14T09:00:00+07:00");
  std::string link;
  // The demo link is picked by its label text.
  for (const auto& l : run.server().demoJoinLinks()) {
    if (l.label.find("Phân số bằng nhau (đang học), giáo viên") != std::string::npos) link = l.token;
  }
  ASSERT_FALSE(link.empty());

  // The teacher's own login (device A) holds an image on the board of the club's session of
  // the same subject, later this morning.
  const auto full = desktop("device-a-key-00000000000000000", desktopLogin(run, "device-a-key-00000000000000000"));
  // earlier is the teacher's session of another subject; later it is read through the linked
  // login.
  const std::string earlier = sessionOfSubject(run, full, "tieng-viet-4a");
  std::string club;
  const auto day = run.graphql("{ myDay { lessons { title channelSessionId } } }", json::object(), full).payload();
  for (const auto& lesson : day["data"]["myDay"]["lessons"]) {
    if (lesson["title"] == "Ôn tập phân số cùng câu lạc bộ") club = lesson["channelSessionId"];
  }
  ASSERT_FALSE(club.empty());
  const std::string clubBoard =
      run.graphql("mutation($s: ID!) { ensureBoard(sessionId: $s) { id } }", {{"s", club}}, full).payload()["data"]["ensureBoard"]["id"];
  // The declared size $n is this body's length, so the upload matches its ticket.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x07');
  const auto ticket = run.graphql("query($b: ID!, $n: Int!) { boardUploadUrl(boardId: $b, mime: \"image/png\", bytes: $n) { assetId putUrl } }",
                                  {{"b", clubBoard}, {"n", png.size()}}, full)
                          .payload()["data"]["boardUploadUrl"];
  const std::string putUrl = ticket["putUrl"];
  // The put URL is absolute; only the path from /edu/ onward is sent to the loopback port.
  ASSERT_EQ(httpExchange(run.port(), beast::http::verb::put, putUrl.substr(putUrl.find("/edu/")), png,
                         {{"Content-Type", "image/png"}}).status, 200u);
  EXPECT_TRUE(run.graphql("query($a: ID!) { completeBoardUpload(assetId: $a) }", {{"a", ticket["assetId"]}}, full)
                  .payload()["data"]["completeBoardUpload"].is_string());

  const std::string redeem = "mutation($t: String!) { redeemJoinLink(token: $t) { sessionToken target { sessionId } } }";
  // Redeemed on device B, the link gives a login whose target session is own.
  const auto redeemed = run.graphql(redeem, {{"t", link}}, desktop("device-b-key-00000000000000000")).payload();
  ASSERT_TRUE(redeemed["data"]["redeemJoinLink"].is_object()) << redeemed.dump();
  const std::string own = redeemed["data"]["redeemJoinLink"]["target"]["sessionId"];
  const auto linked = desktop("device-b-key-00000000000000000", redeemed["data"]["redeemJoinLink"]["sessionToken"]);

  EXPECT_EQ(sessionOfSubject(run, linked, "toan-4a"), own);
  struct Case {
    const char* name;
    std::string query;
    json variables;
    std::string reason;  // the refusal's reason; empty: answered with null
  };
  // Room refusals give ROOM_FORBIDDEN and the asset gives NOT_FOUND, while another session's
  // record or board is answered with null and no error.
  const std::vector<Case> elsewhere = {
      {"room of another subject", "query($s: ID) { roomEntry(subjectId: $s) { state } }", {{"s", "tieng-viet-4a"}}, "ROOM_FORBIDDEN"},
      {"room of another session of its subject", "query($s: ID) { roomEntry(sessionId: $s) { state } }", {{"s", club}}, "ROOM_FORBIDDEN"},
      {"that session by its subject", "query($s: ID, $i: ID) { roomEntry(subjectId: $s, sessionId: $i) { state } }",
       {{"s", "toan-4a"}, {"i", club}}, "ROOM_FORBIDDEN"},
      {"another session's record", "query($s: ID!) { sessionRecord(sessionId: $s) { header { status } } }", {{"s", earlier}}, ""},
      {"an image on another session's board", "query($a: ID!) { completeBoardUpload(assetId: $a) }", {{"a", ticket["assetId"]}}, "NOT_FOUND"},
      {"another session's board", "query($b: ID!) { board(id: $b) { id } }", {{"b", clubBoard}}, ""},
  };
  for (const auto& c : elsewhere) {
    const auto reply = run.graphql(c.query, c.variables, linked).payload();
    if (c.reason.empty()) {
      EXPECT_FALSE(reply.contains("errors")) << c.name << reply.dump();
      // Each query asks for one field, so the first data member is its answer.
      EXPECT_TRUE(reply["data"].begin()->is_null()) << c.name << reply.dump();
    } else {
      EXPECT_EQ(reply["errors"][0]["extensions"]["reason"], c.reason) << c.name << reply.dump();
    }
  }
  // The full login still reads all of it.
  EXPECT_EQ(run.graphql("query($s: ID!) { sessionRecord(sessionId: $s) { header { status } } }", {{"s", earlier}}, full)
                .payload()["data"]["sessionRecord"]["header"]["status"],
            "COMPLETED");

  // Two devices are live (A by password, B by the link) and the school allows two: a third
  // device is refused, a device already in is let in.
  const auto third = run.graphql(redeem, {{"t", link}}, desktop("device-c-key-00000000000000000")).payload();
  // The refusal still carries the link's target.
  EXPECT_EQ(third["errors"][0]["extensions"]["reason"], "DEVICE_LIMIT_REACHED") << third.dump();
  EXPECT_TRUE(third["errors"][0]["extensions"]["target"].is_object());
  // Device A already has a live login, so redeeming there stays within the limit of two.
  const auto onA = run.graphql(redeem, {{"t", link}}, desktop("device-a-key-00000000000000000")).payload();
  EXPECT_TRUE(onA["data"]["redeemJoinLink"]["sessionToken"].is_string()) << onA.dump();
  std::filesystem::remove_all(dataDir.parent_path());
}

// A desktop token works only as a bearer and a browser token only as a cookie; used the other way,
// each reads as signed out.
TEST(SchoolServerRuns, ALoginTokenIsGoodOnlyAsWhatItWasIssuedAs) {
  const auto dataDir = freshDataDir("surfaces");
  SchoolRun run(dataDir, "2026-12-14T09:00:00+07:00");
  const std::string desktopToken = desktopLogin(run, "surface-device-key-000000000000");
  const auto browserLogin = run.graphql(kLogin, loginInput("gv.lan", "Lop4A-Norvanta"), browser());
  std::string browserToken;
  // The browser login returns its token only in Set-Cookie, and the value runs up to the first
  // ';'.
  for (const auto& cookie : browserLogin.headers.at("Set-Cookie")) {
    const std::string prefix = "norvanta_session=";
    if (cookie.starts_with(prefix)) browserToken = cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
  }
  ASSERT_FALSE(browserToken.empty());

  const std::string me = "{ me { givenName } }";
  EXPECT_EQ(run.graphql(me, json::object(), desktop("k", desktopToken)).payload()["data"]["me"]["givenName"], "Lan");
  EXPECT_EQ(run.graphql(me, json::object(), browser("norvanta_session=" + browserToken)).payload()["data"]["me"]["givenName"], "Lan");
  EXPECT_TRUE(run.graphql(me, json::object(), desktop("k", browserToken)).payload()["data"]["me"].is_null());
  EXPECT_TRUE(run.graphql(me, json::object(), browser("norvanta_session=" + desktopToken)).payload()["data"]["me"].is_null());

  // The board reads and the realtime channel hold to the same rule.
  const auto read = [&](const std::string& token) {
    return httpExchange(run.port(), beast::http::verb::get, "/edu/collab/boards/none/ops", "",
                        {{"X-Requested-With", "norvanta"}, {"Authorization", "Bearer " + token}}).status;
  };
  EXPECT_EQ(read(desktopToken), 404u);
  EXPECT_EQ(read(browserToken), 401u);
  WsTestSocket socket;
  ASSERT_TRUE(socket.connect(run.port(), {"/edu/ws", "bearer." + browserToken + ", norvanta.rt.v1", "", ""}).upgraded);
  // One read is long enough for the close frame to arrive.
  socket.read(std::chrono::seconds(2));
  EXPECT_EQ(socket.closeCode(), 4401u);

  // Signing out with the other surface's token ends nothing.
  run.graphql("mutation { logout }", json::object(), desktop("k", browserToken));
  EXPECT_EQ(run.graphql(me, json::object(), browser("norvanta_session=" + browserToken)).payload()["data"]["me"]["givenName"], "Lan");
  std::filesystem::remove_all(dataDir.parent_path());
}
