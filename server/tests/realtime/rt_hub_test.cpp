/*
 * Drives the realtime hub end to end over loopback: RealtimeServer mounts an RtHub on a
 * LoopbackSchool, and RealtimeTest builds it lazily in a fresh temp folder so a test can first
 * pass its own RtOptions. A client offers "bearer.<token>" and the channel name as subprotocols,
 * receives bus.status, then sends watch for a lesson's session and gets watching back. The tests
 * cover refused logins and their 4401 close reasons, origin checks, who may watch, numbering that
 * spans message types, restarts and transactions, idle and revoked closing, and which lead holds
 * the session. The pure tests cover HostLiveness, subprotocol parsing and the shared message
 * table.
 */
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "http/http_server.h"
#include "realtime/host_liveness.h"
#include "sockets/socket_login.h"
#include "realtime/rt_hub.h"
#include "realtime/rt_message_types.h"
#include "loopback_school.h"
#include "realtime/rt_test_client.h"
#include "demo_school/demo_seed.h"
#include "store/migrations.h"
#include "util/random_ids.h"

using namespace norvanta::server;
using norvanta::server::testing::RtTestClient;
using norvanta::server::testing::upgradeStatus;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The only origin the hub accepts here; a cookie login upgrading from any other origin gets 403.
const std::string kHostOrigin = "norvanta-app://localhost";

// The school's realtime channel on the loopback school.
class RealtimeServer : public norvanta::server::testing::LoopbackSchool {
 public:
  // The origin list is set before start() brings the server up, because mount builds the hub from
  // options_.
  RealtimeServer(RtOptions options, std::filesystem::path dbFile)
      : LoopbackSchool(std::move(dbFile)), options_(std::move(options)) {
    options_.allowedOrigins = {kHostOrigin};
    start();
  }
  // Shutdown runs in this destructor, while hub_ still exists, because the stopEndpoints and
  // unmount hooks it reaches both use hub_.
  ~RealtimeServer() override { shutdown(); }

  // Runs publish on the server's thread and returns its answer, which is false for a type the hub
  // does not know.
  bool publish(const std::string& session, json message, RtAudience audience = {}) {
    return onServer([&] { return hub_->publish(session, message, audience); });
  }

  RtHub& hub() { return *hub_; }

 protected:
  // The hub shares the school's I/O context, database, sign-in service and clock.
  void mount(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock) override {
    hub_ = std::make_unique<RtHub>(io, db, signIn, clock, options_);
  }
  // The request and its stream are moved into the hub, which owns the connection from here on.
  void upgrade(HttpRequest& request, boost::beast::tcp_stream& stream, const Peer& peer) override {
    hub_->accept(std::move(request), std::move(stream), peer);
  }
  void stopEndpoints() override { hub_->stop(); }
  // Destroying the hub last, after stopEndpoints, means no connection is left using it.
  void unmount() override { hub_.reset(); }

 private:
  RtOptions options_;
  std::unique_ptr<RtHub> hub_;
};

class RealtimeTest : public ::testing::Test {
 protected:
  // A fresh request id names each test's folder, so no test sees another's database.
  RealtimeTest() {
    dir_ = std::filesystem::temp_directory_path() / ("rt-test-" + newRequestId());
    std::filesystem::create_directories(dir_);
  }
  // The server goes first so its database file is closed before the folder is deleted.
  ~RealtimeTest() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Only the first call builds the server; later calls ignore their options, so a test that needs
  // options calls server(options) before lesson() or any other use.
  RealtimeServer& server(RtOptions options = {}) {
    if (!server_) server_ = std::make_unique<RealtimeServer>(std::move(options), dir_ / "school.sqlite3");
    return *server_;
  }

  struct Lesson {
    std::string id, lead, assistant;
  };
  // A demo lesson with both a lead teacher and an assistant.
  Lesson lesson() {
    // Takes the earliest lesson whose subject has an assistant, so both teacher roles are present.
    auto row = server().db().prepare(
        "SELECT l.id, s.main_teacher_id, s.assistant_id FROM lessons l JOIN subjects s ON s.id = l.subject_id "
        "WHERE s.assistant_id IS NOT NULL ORDER BY l.starts_at LIMIT 1");
    // With no row the test is marked failed but carries on, since this helper must return a value.
    EXPECT_TRUE(row.step());
    return {row.text(0), row.text(1), row.text(2)};
  }

  // A client signed in as `account` that watches `session`.
  std::unique_ptr<RtTestClient> watcher(const std::string& account, const std::string& session) {
    auto client = std::make_unique<RtTestClient>();
    // The login token travels inside the subprotocol list, ahead of the channel name.
    const auto handshake = client->connect(server().port(), "bearer." + server().tokenOf(account) + ", norvanta.rt.v1");
    EXPECT_TRUE(handshake.upgraded);
    // The hub reports the bus as soon as the channel opens, before any watch is sent.
    EXPECT_EQ(client->nextOf("bus.status"), (json{{"type", "bus.status"}, {"ok", true}}));
    client->send({{"type", "watch"}, {"session_id", session}, {"caps", {"chat.message"}}});
    EXPECT_EQ(client->nextOf("watching"), (json{{"type", "watching"}, {"session_id", session}}));
    return client;
  }

  std::filesystem::path dir_;
  std::unique_ptr<RealtimeServer> server_;
};

}  // namespace

// The accepted protocol echoes only the channel name, so the token offered beside it never comes
// back in the handshake.
TEST_F(RealtimeTest, AnswersTheChannelProtocolNeverTheBearerEntryAndReportsTheBusOnOpen) {
  const auto token = server().tokenOf(lesson().lead);
  RtTestClient client;
  const auto handshake = client.connect(server().port(), "bearer." + token + ", norvanta.rt.v1");
  ASSERT_TRUE(handshake.upgraded);
  EXPECT_EQ(handshake.protocol, "norvanta.rt.v1");
  EXPECT_EQ(client.next(), (json{{"type", "bus.status"}, {"ok", true}}));
  client.send({{"type", "ping"}});
  EXPECT_EQ(client.next(), (json{{"type", "pong"}, {"bus_ok", true}}));
}

// Every case is first upgraded and then closed with 4401; the reason names the cause, and a
// revocation reason is lowercased after the colon.
TEST_F(RealtimeTest, ClosesWith4401AndTheReasonWhenTheLoginIsNotValid) {
  const auto account = lesson().lead;
  const auto revoked = server().tokenOf(account);
  const auto revokedCookie = server().tokenOf(account, std::nullopt, kBrowserSurface);
  // revokeSession is keyed by the token's SHA-256 hex, and "PASSWORD_RESET" comes back as
  // "SESSION_REVOKED:password_reset".
  server().onServer([&] {
    server().signIn().revokeSession(sha256Hex(revoked), "PASSWORD_RESET");
    server().signIn().revokeSession(sha256Hex(revokedCookie), "PASSWORD_RESET");
    return 0;
  });
  const struct {
    const char* name;
    std::string protocols, cookie, reason;
  } cases[] = {
      {"no credential", "norvanta.rt.v1", "", "UNAUTHENTICATED"},
      {"unknown token", "bearer.nope, norvanta.rt.v1", "", "SESSION_EXPIRED"},
      {"revoked token", "bearer." + revoked + ", norvanta.rt.v1", "", "SESSION_REVOKED:password_reset"},
      {"revoked cookie", "norvanta.rt.v1", "norvanta_session=" + revokedCookie, "SESSION_REVOKED:password_reset"},
      // A token is good only as what it was issued as.
      {"a desktop token as the cookie", "norvanta.rt.v1", "norvanta_session=" + server().tokenOf(account), "SESSION_EXPIRED"},
      {"a browser token as a bearer",
       "bearer." + server().tokenOf(account, std::nullopt, kBrowserSurface) + ", norvanta.rt.v1", "", "SESSION_EXPIRED"},
  };
  for (const auto& c : cases) {
    RtTestClient client;
    ASSERT_TRUE(client.connect(server().port(), c.protocols, c.cookie).upgraded) << c.name;
    EXPECT_TRUE(client.waitClosed()) << c.name;
    EXPECT_EQ(client.closeCode(), 4401u) << c.name;
    EXPECT_EQ(client.closeReason(), c.reason) << c.name;
  }
}

// A cookie login from a foreign page gets 403 while kHostOrigin gets 101; an offer without the
// channel name gets 400 even with a good bearer token.
TEST_F(RealtimeTest, RefusesForeignPagesAndClientsThatDoNotSpeakTheChannel) {
  const auto token = server().tokenOf(lesson().lead, std::nullopt, kBrowserSurface);
  const std::string cookie = "norvanta_session=" + token;
  EXPECT_EQ(upgradeStatus(server().port(), "/edu/ws", "norvanta.rt.v1", cookie, "https://evil.example"), 403u);
  EXPECT_EQ(upgradeStatus(server().port(), "/edu/ws", "norvanta.rt.v1", cookie, kHostOrigin), 101u);
  EXPECT_EQ(upgradeStatus(server().port(), "/edu/ws", "bearer." + token, "", ""), 400u);
}

TEST_F(RealtimeTest, OnlyTheSessionsTeachersMayWatchIt) {
  const auto l = lesson();
  auto lead = watcher(l.lead, l.id);
  auto assistant = watcher(l.assistant, l.id);

  // Another account of the school, and a join link's login limited to another session.
  auto other = server().db().prepare("SELECT id FROM accounts WHERE id <> ?1 AND id <> ?2 LIMIT 1");
  // Any account other than the two teachers serves as one of the school that has no right to this
  // lesson.
  other.bind(1, l.lead).bind(2, l.assistant);
  ASSERT_TRUE(other.step());
  RtTestClient stranger;
  stranger.connect(server().port(), "bearer." + server().tokenOf(other.text(0)) + ", norvanta.rt.v1");
  stranger.send({{"type", "watch"}, {"session_id", l.id}});
  EXPECT_EQ(stranger.nextOf("error"), (json{{"type", "error"}, {"code", "FORBIDDEN"}, {"session_id", l.id}}));

  RtTestClient limited;
  // The second argument limits the login to another session, so even the lead teacher is refused
  // here.
  limited.connect(server().port(), "bearer." + server().tokenOf(l.lead, "another-session") + ", norvanta.rt.v1");
  limited.send({{"type", "watch"}, {"session_id", l.id}});
  EXPECT_EQ(limited.nextOf("error")->at("code"), "FORBIDDEN");

  // Watchers hear the session's messages; the refused ones do not.
  ASSERT_TRUE(server().publish(l.id, {{"type", "roster.changed"}}));
  // Publishing to a session nobody watches still succeeds.
  ASSERT_TRUE(server().publish("elsewhere", {{"type", "roster.changed"}}));
  EXPECT_EQ(lead->nextOf("roster.changed")->at("session_id"), l.id);
  EXPECT_EQ(assistant->nextOf("roster.changed")->at("session_id"), l.id);
  // A refused watch keeps the connection open, and since pong is the very next frame the stranger
  // received no roster.changed.
  stranger.send({{"type", "ping"}});
  EXPECT_EQ(stranger.next()->at("type"), "pong");
}

TEST_F(RealtimeTest, VersionsIncreaseAcrossMessageTypesAndAcrossARestart) {
  const auto l = lesson();
  int64_t last = 0;
  {
    auto client = watcher(l.lead, l.id);
    // One counter serves the whole session: lobby 1, session 2, the reaction gets none, the board
    // UI keeps its own 100, then chat 3 and hands 4.
    const json messages[] = {
        {{"type", "lobby.changed"}},
        {{"type", "session.changed"}, {"parts", {"board"}}},
        {{"type", "reaction"}, {"from_account_id", "s1"}, {"emoji", "👏"}},
        {{"type", "class.board_ui.changed"}, {"class_id", "c1"}, {"version", 100}},
        {{"type", "chat.posted"}, {"seq", 4}, {"kind", "CLASS"}},
        {{"type", "hands.changed"}},
    };
    for (const auto& m : messages) ASSERT_TRUE(server().publish(l.id, m));
    // An unknown type is refused rather than sent.
    EXPECT_FALSE(server().publish(l.id, {{"type", "no.such.type"}}));
    std::vector<json> got;
    for (size_t i = 0; i < std::size(messages); ++i) got.push_back(*client->next());
    EXPECT_EQ(got[0]["version"], 1);
    EXPECT_EQ(got[1]["version"], 2);
    EXPECT_FALSE(got[2].contains("version")) << "reactions are not numbered";
    EXPECT_EQ(got[3]["version"], 100) << "the board level keeps its own counter";
    EXPECT_EQ(got[4]["version"], 3);
    EXPECT_EQ(got[5]["version"], 4);
    last = got[5]["version"];
  }
  // After the restart the first version is still above the last one, so the counter outlives the
  // server, and it goes on counting by one.
  server().restart();
  auto again = watcher(l.lead, l.id);
  ASSERT_TRUE(server().publish(l.id, {{"type", "roster.changed"}}));
  ASSERT_TRUE(server().publish(l.id, {{"type", "lobby.changed"}}));
  const auto first = again->nextOf("roster.changed")->at("version").get<int64_t>();
  const auto second = again->nextOf("lobby.changed")->at("version").get<int64_t>();
  EXPECT_GT(first, last);
  EXPECT_EQ(second, first + 1);
}

// A publish inside a transaction waits for commit; the rolled-back one is never sent and takes no
// version, so the committed one is numbered 1.
TEST_F(RealtimeTest, AMessageWaitsForItsTransactionAndDiesWithItsRollback) {
  const auto l = lesson();
  auto client = watcher(l.lead, l.id);
  server().onServer([&] {
    Database::Transaction rolledBack(server().db());
    server().hub().publish(l.id, {{"type", "stage.changed"}});
    return 0;  // destroyed without commit
  });
  server().onServer([&] {
    Database::Transaction tx(server().db());
    server().hub().publish(l.id, {{"type", "spotlight.changed"}});
    tx.commit();
    return 0;
  });
  const auto got = client->next();
  EXPECT_EQ(got->at("type"), "spotlight.changed") << "the rolled-back change is never announced";
  EXPECT_EQ(got->at("version"), 1);
}

// With a 1.2 s idle timeout, 2.5 s of pinging every 300 ms leaves the silent client idle twice
// past the limit while the pinging one never goes 1.2 s without a frame.
TEST_F(RealtimeTest, ASilentClientIsClosedAfterTheIdleTimeOutAPingingOneStays) {
  RtOptions options;
  options.idleTimeout = 1200ms;
  server(options);
  const auto l = lesson();
  auto silent = watcher(l.lead, l.id);
  auto pinging = watcher(l.assistant, l.id);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 2500ms) {
    pinging->send({{"type", "ping"}});
    ASSERT_EQ(pinging->nextOf("pong")->at("bus_ok"), true);
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_TRUE(silent->waitClosed(500ms));
  EXPECT_FALSE(pinging->closed());
}

TEST_F(RealtimeTest, ARevokedLoginHearsWhyAndIsClosed) {
  RtOptions options;
  // A 100 ms check interval makes the hub notice the revocation quickly, well inside the client's
  // 3 s wait.
  options.sessionCheckEvery = 100ms;
  server(options);
  const auto l = lesson();
  const auto token = server().tokenOf(l.lead);
  RtTestClient client;
  client.connect(server().port(), "bearer." + token + ", norvanta.rt.v1");
  server().onServer([&] {
    server().signIn().revokeSession(sha256Hex(token), "USER_CHOICE");
    return 0;
  });
  // The client first hears session.revoked with the lowercased reason, then the close that names
  // the same reason.
  EXPECT_EQ(client.nextOf("session.revoked"), (json{{"type", "session.revoked"}, {"reason", "user_choice"}}));
  EXPECT_TRUE(client.waitClosed());
  EXPECT_EQ(client.closeCode(), 4401u);
  EXPECT_EQ(client.closeReason(), "SESSION_REVOKED:user_choice");
}

// The assistant watches first so it can hear host.changed; two quick lead pings make the lead the
// holder, and bye clears it to an empty id under a higher version.
TEST_F(RealtimeTest, TheLeadTeachersPingsAndGoodbyeTellTheClassWhoHoldsTheSession) {
  const auto l = lesson();
  auto assistant = watcher(l.assistant, l.id);
  auto lead = watcher(l.lead, l.id);
  // The assistant's pings never make a holder.
  assistant->send({{"type", "ping"}});
  assistant->send({{"type", "ping"}});
  // The lead's room pings right after watching: two pings close together.
  lead->send({{"type", "ping"}});
  lead->send({{"type", "ping"}});
  const auto held = assistant->nextOf("host.changed");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->at("controller_account_id"), l.lead);
  lead->send({{"type", "bye"}});
  const auto gone = assistant->nextOf("host.changed");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->at("controller_account_id"), "");
  EXPECT_GT(gone->at("version").get<int64_t>(), held->at("version").get<int64_t>());
}

// Pings at 0 and 25,000 ms make no holder, and the one at 26,000 ms, a second later, does;
// expire(31,000) loses nothing, while expire(32,500) reports one loss with an empty controller.
TEST(HostLiveness, AHolderIsLostAfterSilenceAndOneSlowPingerNeverHolds) {
  HostLiveness liveness(6000);
  EXPECT_FALSE(liveness.leadPinged(1, "s", "lead", 0)) << "one ping alone does not show the 2-second rate";
  EXPECT_FALSE(liveness.leadPinged(1, "s", "lead", 25'000)) << "25 seconds apart: not holding";
  const auto held = liveness.leadPinged(1, "s", "lead", 26'000);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->controllerAccountId, "lead");
  EXPECT_TRUE(liveness.expire(31'000).empty());
  const auto lost = liveness.expire(32'500);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].controllerAccountId, "");
  EXPECT_EQ(liveness.controllerOf("s"), "");
}

// Offers split on commas with or without a space; "bearer." with nothing after it gives no token.
TEST(SocketLogin, ReadsOffersAndNamesCloseReasons) {
  const auto rtOfferOf = [](std::string_view header) { return subprotocolOfferOf(header, kRtProtocol); };
  EXPECT_EQ(rtOfferOf("bearer.abc, norvanta.rt.v1").bearerToken, "abc");
  EXPECT_TRUE(rtOfferOf("bearer.abc,norvanta.rt.v1").speaksProtocol);
  EXPECT_FALSE(rtOfferOf("bearer.abc").speaksProtocol);
  EXPECT_FALSE(rtOfferOf("norvanta.rt.v1, bearer.").bearerToken);
  // No credential gives UNAUTHENTICATED; a credential with no reason or with EXPIRED gives
  // SESSION_EXPIRED, and LOCKED gives SESSION_REVOKED:locked.
  EXPECT_EQ(sessionCloseReasonOf(false, std::nullopt), "UNAUTHENTICATED");
  EXPECT_EQ(sessionCloseReasonOf(true, std::nullopt), "SESSION_EXPIRED");
  EXPECT_EQ(sessionCloseReasonOf(true, "EXPIRED"), "SESSION_EXPIRED");
  EXPECT_EQ(sessionCloseReasonOf(true, "LOCKED"), "SESSION_REVOKED:locked");
}

// kRtMessageTypes must match the shared file in count, in order and in which types carry a
// version, so reordering either side breaks this test.
TEST(RealtimeMessageTypes, TheServersTableIsTheSharedOne) {
  std::ifstream file(std::string(NORVANTA_CONFORMANCE_DIR) + "/realtime_messages.json");
  const json shared = json::parse(file);
  ASSERT_EQ(shared["messages"].size(), kRtMessageTypes.size());
  for (size_t i = 0; i < kRtMessageTypes.size(); ++i) {
    const auto& m = shared["messages"][i];
    EXPECT_EQ(m["type"], kRtMessageTypes[i].name);
    const auto& fields = m["fields"];
    EXPECT_EQ(std::find(fields.begin(), fields.end(), "version") != fields.end(), kRtMessageTypes[i].versioned)
        << m["type"];
  }
}
