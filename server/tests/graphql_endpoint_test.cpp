// The school server end to end over loopback: transport rules and the sign-in operations.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "api/school_server.h"
#include "http_test_client.h"
#include "demo_server_options.h"

using namespace norvanta::server;
using nlohmann::json;
namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

using Reply = norvanta::server::testing::HttpTestReply;

// Fixture that shares one server across the whole suite. It starts once on its own I/O thread over
// a fresh data directory, so sessions and prepared documents carry over from test to test.
class SchoolServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent runs apart; removing the directory first drops anything a
    // run with the same id left behind.
    dataDir_ = std::filesystem::temp_directory_path() / ("norvanta-server-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir_);
    // Mid-morning, so the demo day's lessons all fall on that day whatever the real time.
    const auto options = norvanta::server::testing::demoServerOptions(dataDir_, "2026-12-14T09:00:00+07:00");
    // Built with a concurrency hint of 1, matching the single thread that runs it.
    io_ = new asio::io_context(1);
    server_ = new SchoolServer(*io_, options);
    port_ = server_->port();
    // The server runs on a background thread while the tests send blocking requests from the main
    // thread.
    thread_ = new std::thread([] { io_->run(); });
  }

  static void TearDownTestSuite() {
    // Stopping is posted so that it runs on the I/O thread that owns the server; stopping the
    // context lets run() return, so the join can finish.
    asio::post(*io_, [] { server_->stop(); io_->stop(); });
    thread_->join();
    delete thread_;
    // Deleted only after the join, so no handler can still be running against the server or the
    // context.
    delete server_;
    delete io_;
    std::filesystem::remove_all(dataDir_);
  }

  // Each call opens a new loopback connection through httpExchange and blocks until the full reply
  // is in.
  static Reply send(beast::http::verb method, const std::string& target, const std::string& body,
                    const std::map<std::string, std::string>& headers) {
    return norvanta::server::testing::httpExchange(port_, method, target, body, headers);
  }

  // Headers of a desktop client: JSON content type, the X-Requested-With guard and a device key.
  // Calls that keep the default key all act as one device.
  static std::map<std::string, std::string> desktopHeaders(const std::string& deviceKey = "desktop-device-key-0000000000") {
    return {{"Content-Type", "application/json"}, {"X-Requested-With", "norvanta"}, {"X-Norvanta-Device", deviceKey}};
  }

  // Posts the query and its variables as the JSON body to /edu/graphql; variables default to an
  // empty object.
  static Reply graphql(const std::string& query, const json& variables = json::object(),
                       std::map<std::string, std::string> headers = desktopHeaders()) {
    return send(beast::http::verb::post, "/edu/graphql", json{{"query", query}, {"variables", variables}}.dump(), headers);
  }

  static inline std::filesystem::path dataDir_;
  static inline asio::io_context* io_ = nullptr;
  static inline SchoolServer* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  static inline unsigned short port_ = 0;
};

// The login mutation used throughout the suite. It selects every part a sign-in outcome may carry:
// token, password-change ticket, viewer and device-limit details.
const std::string kLogin = R"(mutation ClassroomLogin($input: LoginInput!) {
  login(input: $input) { status message sessionToken passwordChangeTicket
    viewer { id fullName givenName kind school { code name } }
    deviceLimit { ticket maxDevices current { id label } others { id label lastSeenAt current } } } })";

// Login variables for the classroom surface on the web client; the school code defaults to "demo",
// the seeded school.
json loginInput(const std::string& user, const std::string& password, const std::string& school = "demo") {
  return {{"input", {{"username", user}, {"password", password}, {"surface", "CLASSROOM"}, {"client", "WEB"},
                     {"device", {{"label", "Máy thử"}, {"platform", "LINUX"}}}, {"schoolCode", school}}}};
}

}  // namespace

TEST_F(SchoolServerTest, TransportRefusalsAndTheServerKeepsServing) {
  using beast::http::verb;
  const auto h = desktopHeaders();
  struct Case {
    const char* name;
    verb method;
    std::string body;
    std::map<std::string, std::string> headers;
    unsigned status;
  };
  // Expected statuses: a missing X-Requested-With, bad JSON, a non-object body, a non-string
  // query, an unparsable or invalid document and a missing required variable each get 400. A
  // text/plain body gets 415, GET gets 405, a 2 MiB body gets 413 and a foreign Origin gets 403.
  const std::vector<Case> cases = {
      {"no forgery guard", verb::post, R"({"query":"{ me { id } }"})", {{"Content-Type", "application/json"}}, 400},
      {"malformed JSON", verb::post, R"({"query": )", h, 400},
      {"not an object", verb::post, R"([1,2])", h, 400},
      {"query not a string", verb::post, R"({"query": 5})", h, 400},
      {"wrong content type", verb::post, R"({"query":"{ me { id } }"})",
       {{"Content-Type", "text/plain"}, {"X-Requested-With", "norvanta"}}, 415},
      {"GET", verb::get, "", h, 405},
      {"oversized body", verb::post, std::string(2 * 1024 * 1024, ' '), h, 413},
      {"unparsable document", verb::post, R"({"query":"{ me { "})", h, 400},
      {"fails validation", verb::post, R"({"query":"{ me { password } }"})", h, 400},
      {"missing variable", verb::post, R"({"query":"mutation($i: LoginInput!) { login(input: $i) { status } }"})", h, 400},
      {"foreign origin", verb::post, R"({"query":"{ me { id } }"})",
       {{"Content-Type", "application/json"}, {"X-Requested-With", "norvanta"}, {"Origin", "https://evil.example"}}, 403},
  };
  for (const auto& c : cases) {
    const auto reply = send(c.method, "/edu/graphql", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.substr(0, 200);
    // Every refusal except 413 and 403 must still carry an X-Request-ID header.
    if (c.status != 413 && c.status != 403) {
      EXPECT_FALSE(reply.header("X-Request-ID").empty()) << c.name;
    }
  }
  // After all the refusals, an ordinary query is answered 200, so the server kept serving.
  const auto ok = graphql("{ me { id } signedOutReason }");
  EXPECT_EQ(ok.status, 200u);
  EXPECT_TRUE(ok.header("Date").ends_with(" GMT")) << ok.header("Date");
  // With no session, me and signedOutReason are both null rather than an error.
  EXPECT_EQ(ok.payload(), (json{{"data", {{"me", nullptr}, {"signedOutReason", nullptr}}}}));
}

TEST_F(SchoolServerTest, RequestIdsAreEchoedOrReplaced) {
  auto headers = desktopHeaders();
  // A well-formed request id is echoed back unchanged.
  headers["X-Request-ID"] = "w-0123456789abcdef0123456789abcdef";
  EXPECT_EQ(graphql("{ __typename }", json::object(), headers).header("X-Request-ID"), "w-0123456789abcdef0123456789abcdef");
  headers["X-Request-ID"] = "bad id!";
  const auto replaced = graphql("{ __typename }", json::object(), headers).header("X-Request-ID");
  // An id holding a space and "!" is replaced by a server id: "s-" followed by 32 more characters,
  // 34 in all.
  EXPECT_TRUE(replaced.starts_with("s-") && replaced.size() == 34) << replaced;
}

TEST_F(SchoolServerTest, CorsForTheHostsContentOrigin) {
  // A preflight from the app's own origin gets 204 with that origin echoed; any other origin gets
  // 403 and no Allow-Origin header.
  const auto allowed = send(beast::http::verb::options, "/edu/graphql", "",
                            {{"Origin", "norvanta-app://localhost"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(allowed.status, 204u);
  EXPECT_EQ(allowed.header("Access-Control-Allow-Origin"), "norvanta-app://localhost");
  const auto refused = send(beast::http::verb::options, "/edu/graphql", "", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(refused.status, 403u);
  EXPECT_TRUE(refused.header("Access-Control-Allow-Origin").empty());
}

// Walks a desktop sign-in end to end: school lookup, login refused without a device key, login,
// reads with the bearer token, logout, and reads after the session is gone.
TEST_F(SchoolServerTest, DesktopSignInWithBearerTokenAndLogout) {
  // " DEMO " finds the school whose code is "demo", so the code is trimmed and matched
  // case-insensitively; an unknown code yields null, not an error.
  const auto school = graphql(R"({ schoolByCode(code: " DEMO ") { code name logoUrl } missing: schoolByCode(code: "nope") { code } })");
  EXPECT_EQ(school.payload()["data"]["schoolByCode"]["code"], "demo");
  EXPECT_TRUE(school.payload()["data"]["missing"].is_null());

  auto noDevice = desktopHeaders();
  noDevice.erase("X-Norvanta-Device");
  const auto refused = graphql(kLogin, loginInput("gv.lan", "Lop4A-Norvanta"), noDevice).payload();
  EXPECT_EQ(refused["errors"][0]["extensions"]["code"], "BAD_REQUEST");
  EXPECT_EQ(refused["errors"][0]["extensions"]["reason"], "DEVICE_KEY_MISSING");

  const auto login = graphql(kLogin, loginInput("gv.lan", "Lop4A-Norvanta")).payload();
  ASSERT_EQ(login["data"]["login"]["status"], "OK") << login.dump();
  // A desktop client gets its token in the body and sends it back as a Bearer header.
  const std::string token = login["data"]["login"]["sessionToken"];
  auto auth = desktopHeaders();
  auth["Authorization"] = "Bearer " + token;
  const auto me = graphql("query ClassroomMe { me { ...V } signedOutReason } fragment V on Viewer { fullName school { code } }",
                          json::object(), auth)
                      .payload();
  EXPECT_EQ(me["data"]["me"]["fullName"], "Nguyễn Thị Lan");
  EXPECT_TRUE(me["data"]["signedOutReason"].is_null());

  const auto day = graphql("{ myDay { date lessons { subjectName entry { state } } } }", json::object(), auth).payload();
  // The seeded teacher has six lessons on the demo day.
  EXPECT_EQ(day["data"]["myDay"]["lessons"].size(), 6u) << day.dump();

  EXPECT_EQ(graphql("mutation { logout }", json::object(), auth).payload()["data"]["logout"], true);
  // A read that needs the session now says why it is gone, as the client's sign-out path reads it.
  const auto lost = graphql("{ myDay { date } }", json::object(), auth).payload();
  EXPECT_EQ(lost["errors"][0]["extensions"]["code"], "UNAUTHENTICATED");
  EXPECT_EQ(lost["errors"][0]["extensions"]["reason"], "SESSION_REVOKED");
  EXPECT_EQ(lost["errors"][0]["extensions"]["revokedReason"], "LOGOUT");
  // With no credentials at all, the same read reports SESSION_EXPIRED rather than a revocation.
  EXPECT_EQ(graphql("{ myDay { date } }").payload()["errors"][0]["extensions"]["reason"], "SESSION_EXPIRED");
  // me reads null without an error, and signedOutReason tells the client that the token ended by
  // LOGOUT.
  const auto after = graphql("{ me { id } signedOutReason }", json::object(), auth).payload();
  EXPECT_TRUE(after["data"]["me"].is_null());
  EXPECT_EQ(after["data"]["signedOutReason"], "LOGOUT");
}

// A browser login, marked by X-Norvanta-Surface and sent without a device key, gets no token in
// the body. Every Set-Cookie must be HttpOnly, and their name=value parts, sent back as a Cookie
// header, sign the next request in.
TEST_F(SchoolServerTest, BrowserSessionsAreHttpOnlyCookies) {
  std::map<std::string, std::string> browser = {
      {"Content-Type", "application/json"}, {"X-Requested-With", "norvanta"}, {"X-Norvanta-Surface", "classroom"}};
  const auto first = graphql(kLogin, loginInput("gv.lan", "Lop4A-Norvanta"), browser);
  ASSERT_EQ(first.payload()["data"]["login"]["status"], "OK");
  EXPECT_TRUE(first.payload()["data"]["login"]["sessionToken"].is_null());
  std::string cookies;
  for (const auto& cookie : first.headers.at("Set-Cookie")) {
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    // Cutting at the first ';' keeps name=value and drops attributes such as HttpOnly.
    cookies += cookie.substr(0, cookie.find(';')) + "; ";
  }
  browser["Cookie"] = cookies;
  EXPECT_EQ(graphql("{ me { givenName } }", json::object(), browser).payload()["data"]["me"]["givenName"], "Lan");
}

// Skips when the built interface is absent. Otherwise a client route is served with a policy that
// allows same-origin scripts, and the page has no "__NORVANTA_" text left in it. A static file is
// served, while a path climbing out with ".." stays 404.
TEST_F(SchoolServerTest, ServesTheInterfaceWithItsPolicy) {
  const auto page = send(beast::http::verb::get, "/lop/42/kiem-tra", "", {});
  if (page.status == 404) GTEST_SKIP() << "the interface is not built";
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(page.body.find("__NORVANTA_"), std::string::npos);
  EXPECT_EQ(send(beast::http::verb::get, "/edu/static/school-logo.svg", "", {}).status, 200u);
  EXPECT_EQ(send(beast::http::verb::get, "/edu/static/../school.json", "", {}).status, 404u);
}

// The endpoint reads request JSON in place and refuses nesting no message of ours has: a value
// copied or walked level by level must never be able to exhaust the stack.
TEST_F(SchoolServerTest, DeeplyNestedJsonIsRefusedAndTheServerKeepsServing) {
  // nested(3) gives "[[[]]]".
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const auto withVariables = [](const std::string& value) {
    return R"({"query":"{ __typename }","variables":{"v":)" + value + "}}";
  };
  // 150000 levels must be refused with 400 and reason JSON_TOO_DEEP, and the server must answer
  // rather than fail.
  const auto deep = send(beast::http::verb::post, "/edu/graphql", withVariables(nested(150000)), desktopHeaders());
  EXPECT_EQ(deep.status, 400u);
  EXPECT_EQ(deep.payload()["errors"][0]["extensions"]["reason"], "JSON_TOO_DEEP") << deep.body.substr(0, 300);
  // Brackets inside strings are text, and nesting within the limit is an ordinary request.
  const auto inString = send(beast::http::verb::post, "/edu/graphql", withVariables("[\"" + std::string(500, '[') + "\"]"),
                             desktopHeaders());
  EXPECT_EQ(inString.status, 200u) << inString.body.substr(0, 300);
  // 62 arrays under the body object and the variables object stay within the limit and get an
  // ordinary 200.
  const auto within = send(beast::http::verb::post, "/edu/graphql", withVariables(nested(62)), desktopHeaders());
  EXPECT_EQ(within.status, 200u) << within.body.substr(0, 300);
  EXPECT_EQ(graphql("{ __typename }").payload()["data"]["__typename"], "Query");
}

// Requests run on worker threads: one that takes long (a megabyte of fields to read and refuse)
// holds up no other request. The small one is asked after the big one was sent, and answered
// while the big one has no answer yet.
TEST_F(SchoolServerTest, ASlowRequestHoldsUpNoOtherRequest) {
  // Adds aliases f0, f1, … each on __typename until the document passes 900 KiB, far more fields
  // than the 2000 named in the refusal.
  std::string document = "{";
  for (int i = 0; document.size() < 900 * 1024; ++i) document += " f" + std::to_string(i) + ": __typename";
  document += " }";
  // The big request gets its own connection, so it can be written and left unanswered while
  // httpExchange sends the quick one.
  asio::io_context io;
  asio::ip::tcp::socket slow(io);
  slow.connect({asio::ip::make_address("127.0.0.1"), port_});
  beast::http::request<beast::http::string_body> request(beast::http::verb::post, "/edu/graphql", 11);
  request.set(beast::http::field::host, "127.0.0.1");
  for (const auto& [name, value] : desktopHeaders()) request.set(name, value);
  request.body() = json{{"query", document}}.dump();
  request.prepare_payload();
  beast::http::write(slow, request);

  const auto quick = graphql("{ __typename }");
  EXPECT_EQ(quick.payload()["data"]["__typename"], "Query");
  // No byte of the big reply may have arrived on its socket by the time the quick reply is in.
  EXPECT_EQ(slow.available(), 0u) << "the big request was answered before the small one";

  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> answer;
  beast::http::read(slow, buffer, answer);
  // The big request, read afterwards, is refused with 400 because of the field limit.
  EXPECT_EQ(answer.result_int(), 400u);
  EXPECT_NE(answer.body().find("more than 2000 fields"), std::string::npos) << answer.body().substr(0, 300);
}

// Errors per response are capped, so a short document cannot ask for a long answer.
TEST_F(SchoolServerTest, ErrorBodiesAreCapped) {
  // 200 selections share the response name schoolByCode with different code arguments, which
  // GraphQL validation refuses. This gives more errors than the cap: the reply must hold exactly
  // 100 and stay under 64 KiB.
  std::string document = "{";
  for (int i = 0; i < 200; ++i) document += " schoolByCode(code: \"" + std::to_string(i) + "\") { code }";
  document += " }";
  const auto reply = graphql(document);
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.payload()["errors"].size(), 100u);
  EXPECT_LT(reply.body.size(), 64u * 1024);
}

// Only documents that run are kept prepared; refused ones are parsed again if they come back.
TEST_F(SchoolServerTest, FailedDocumentsAreNotKept) {
  // The count is shared with earlier tests in the suite, so only the change is checked.
  const std::size_t before = server_->preparedGraphqlDocuments();
  for (int i = 0; i < 20; ++i) {
    // Each round sends one distinct unknown field (a validation failure) and one unfinished
    // document (a parse failure); none of the 40 may be kept.
    EXPECT_EQ(graphql("{ nothing" + std::to_string(i) + " }").status, 400u);
    EXPECT_EQ(graphql("{ me { id " + std::to_string(i)).status, 400u);
  }
  EXPECT_EQ(server_->preparedGraphqlDocuments(), before);
  // The alias makes this text new to the server, so it adds exactly one prepared document.
  EXPECT_EQ(graphql("{ kept: __typename }").status, 200u);
  EXPECT_EQ(server_->preparedGraphqlDocuments(), before + 1);
}
