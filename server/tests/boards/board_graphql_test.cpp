// Boards over GraphQL on the whole school server: the session's shared board made on first
// use and announced on the realtime channel, reads of it, and board image uploads through
// signed URLs.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "api/school_server.h"
#include "http_test_client.h"
#include "realtime/rt_test_client.h"
#include "util/random_ids.h"
#include "demo_server_options.h"

using namespace norvanta::server;
using nlohmann::json;
namespace beast = boost::beast;
namespace asio = boost::asio;

namespace {

using Reply = norvanta::server::testing::HttpTestReply;

class BoardGraphqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = std::filesystem::temp_directory_path() / ("board-graphql-test-" + newRequestId());
    server_ = std::make_unique<SchoolServer>(
        io_, norvanta::server::testing::demoServerOptions(dataDir_, "2026-12-14T09:00:00+07:00"));
    thread_ = std::thread([this] { io_.run(); });
    const auto login = graphql(R"(mutation($input: LoginInput!) { login(input: $input) { status sessionToken } })",
                               {{"input",
                                 {{"username", "gv.lan"}, {"password", "Lop4A-Norvanta"}, {"surface", "CLASSROOM"},
                                  {"client", "WEB"}, {"device", {{"label", "Máy thử"}, {"platform", "LINUX"}}},
                                  {"schoolCode", "demo"}}}});
    token_ = login.payload()["data"]["login"]["sessionToken"].get<std::string>();
  }

  void TearDown() override {
    asio::post(io_, [this] {
      server_->stop();
      io_.stop();
    });
    thread_.join();
    server_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  Reply send(beast::http::verb method, const std::string& target, const std::string& body,
             const std::map<std::string, std::string>& headers) {
    return norvanta::server::testing::httpExchange(server_->port(), method, target, body, headers);
  }

  Reply graphql(const std::string& query, const json& variables = json::object()) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"},
                                                  {"X-Requested-With", "norvanta"},
                                                  {"X-Norvanta-Device", "desktop-device-key-0000000000"}};
    if (!token_.empty()) headers["Authorization"] = "Bearer " + token_;
    return send(beast::http::verb::post, "/edu/graphql", json{{"query", query}, {"variables", variables}}.dump(), headers);
  }

  json data(const std::string& query, const json& variables = json::object()) {
    const auto reply = graphql(query, variables);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    const auto payload = reply.payload();
    EXPECT_FALSE(payload.contains("errors")) << reply.body;
    return payload["data"];
  }

  // The open lesson of the demo day (Toán 4A, started ten minutes ago).
  std::string openSession() {
    const auto entry = data(R"({ roomEntry(subjectId: "toan-4a") { state session { id board { id } } } })");
    EXPECT_EQ(entry["roomEntry"]["state"], "OPEN");
    EXPECT_TRUE(entry["roomEntry"]["session"]["board"].is_null()) << "no board before it was opened";
    return entry["roomEntry"]["session"]["id"].get<std::string>();
  }

  // Path and query of an absolute URL of this server.
  std::string targetOf(const std::string& url) {
    const std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
    EXPECT_TRUE(url.starts_with(base)) << url;
    return url.substr(base.size());
  }

  asio::io_context io_{1};
  std::filesystem::path dataDir_;
  std::unique_ptr<SchoolServer> server_;
  std::thread thread_;
  std::string token_;
};

const char* kBoardFields =
    "id sessionId kind headSeq canWrite visible writers writersAuto permissionVersion currentPageId closedAt "
    "followTeacher showAuthors spotlightSound readAloud mathFamily stageAccountId "
    "pages { id idx background deletedSeq clearedSeq assigned }";

}  // namespace

TEST_F(BoardGraphqlTest, EnsureBoardMakesOneBoardWithOnePlainPageAndAnnouncesItOnce) {
  const std::string session = openSession();
  norvanta::server::testing::RtTestClient watcher;
  ASSERT_TRUE(watcher.connect(server_->port(), "bearer." + token_ + ", norvanta.rt.v1").upgraded);
  watcher.send({{"type", "watch"}, {"session_id", session}});
  ASSERT_TRUE(watcher.nextOf("watching"));

  const std::string ensure = std::string("mutation($s: ID!) { ensureBoard(sessionId: $s) { ") + kBoardFields + " } }";
  const auto board = data(ensure, {{"s", session}})["ensureBoard"];
  EXPECT_EQ(board["sessionId"], session);
  EXPECT_EQ(board["kind"], "BOARD");
  EXPECT_EQ(board["headSeq"], 0);
  EXPECT_EQ(board["canWrite"], true);
  EXPECT_EQ(board["visible"], true);
  EXPECT_EQ(board["writers"], json::array());
  EXPECT_EQ(board["closedAt"], nullptr);
  EXPECT_EQ(board["mathFamily"], nullptr);
  EXPECT_EQ(board["spotlightSound"], true);
  ASSERT_EQ(board["pages"].size(), 1u);
  EXPECT_EQ(board["pages"][0]["background"], "PLAIN");
  EXPECT_EQ(board["pages"][0]["idx"], 0);
  EXPECT_EQ(board["currentPageId"], board["pages"][0]["id"]);

  const auto announced = watcher.nextOf("session.changed");
  ASSERT_TRUE(announced);
  EXPECT_EQ((*announced)["parts"], json::array({"board"}));

  // Again: the same board, and nothing announced.
  EXPECT_EQ(data(ensure, {{"s", session}})["ensureBoard"]["id"], board["id"]);
  EXPECT_FALSE(watcher.nextOf("session.changed", std::chrono::milliseconds(400)));

  // The same board through every read that carries it.
  const auto byId = data(std::string("query($id: ID!) { board(id: $id) { ") + kBoardFields + " } }", {{"id", board["id"]}});
  EXPECT_EQ(byId["board"], board);
  const auto viaSession = data("query($id: ID!) { classSession(id: $id) { id status board { id } } }", {{"id", session}});
  EXPECT_EQ(viaSession["classSession"]["status"], "OPEN");
  EXPECT_EQ(viaSession["classSession"]["board"]["id"], board["id"]);
  const auto viaEntry = data(R"({ roomEntry(subjectId: "toan-4a") { session { board { id } } } })");
  EXPECT_EQ(viaEntry["roomEntry"]["session"]["board"]["id"], board["id"]);

  EXPECT_EQ(data(R"({ board(id: "nope") { id } })")["board"], nullptr);
  const auto refused = graphql(R"(mutation { ensureBoard(sessionId: "not-a-session") { id } })").payload();
  EXPECT_EQ(refused["errors"][0]["extensions"]["code"], "FORBIDDEN");
}

TEST_F(BoardGraphqlTest, BoardImagesGoThroughSignedUrlsAndAreCheckedAtCompletion) {
  const std::string session = openSession();
  const std::string boardId =
      data("mutation($s: ID!) { ensureBoard(sessionId: $s) { id } }", {{"s", session}})["ensureBoard"]["id"];
  const std::string uploadQuery =
      "query($b: ID!, $m: String!, $n: Int!) { boardUploadUrl(boardId: $b, mime: $m, bytes: $n) { assetId putUrl putHeaders } }";
  const std::string completeQuery = "query($a: ID!) { completeBoardUpload(assetId: $a) }";
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');

  const auto ticket = data(uploadQuery, {{"b", boardId}, {"m", "image/png"}, {"n", png.size()}})["boardUploadUrl"];
  EXPECT_EQ(ticket["putHeaders"], json::array({"Content-Type: image/png"}));
  const std::string put = targetOf(ticket["putUrl"]);
  const std::string assetId = ticket["assetId"];

  // Completion before the file is there is refused.
  EXPECT_EQ(graphql(completeQuery, {{"a", assetId}}).payload()["errors"][0]["extensions"]["reason"], "NOT_UPLOADED");

  struct Case {
    const char* name;
    std::string target;
    std::string type;
    std::string body;
    unsigned status;
  };
  std::string tampered = put;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  const std::vector<Case> refusals = {
      {"tampered signature", tampered, "image/png", png, 403},
      {"another content type", put, "image/jpeg", png, 400},
      {"more bytes than announced", put, "image/png", png + "x", 413},
      {"another asset under the same signature", "/edu/uploads/" + newUuidV7(0) + put.substr(put.find('?')), "image/png",
       png, 403},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(send(beast::http::verb::put, c.target, c.body, {{"Content-Type", c.type}}).status, c.status) << c.name;
  }
  ASSERT_EQ(send(beast::http::verb::put, put, png, {{"Content-Type", "image/png"}}).status, 200u);

  const std::string viewUrl = data(completeQuery, {{"a", assetId}})["completeBoardUpload"];
  const auto view = send(beast::http::verb::get, targetOf(viewUrl), "", {});
  EXPECT_EQ(view.status, 200u);
  EXPECT_EQ(view.contentType(), "image/png");
  EXPECT_EQ(view.body, png);
  EXPECT_EQ(send(beast::http::verb::get, "/edu/uploads/" + assetId, "", {}).status, 404u) << "unsigned";

  // A file that is not what it claims to be is refused at completion.
  const auto fake = data(uploadQuery, {{"b", boardId}, {"m", "image/jpeg"}, {"n", 20}})["boardUploadUrl"];
  ASSERT_EQ(send(beast::http::verb::put, targetOf(fake["putUrl"]), "<svg onload=x>", {{"Content-Type", "image/jpeg"}}).status,
            200u);
  EXPECT_EQ(graphql(completeQuery, {{"a", fake["assetId"]}}).payload()["errors"][0]["extensions"]["reason"], "BAD_TYPE");

  // Types and sizes refused up front.
  const auto gif = graphql(uploadQuery, {{"b", boardId}, {"m", "image/gif"}, {"n", 10}}).payload();
  EXPECT_EQ(gif["errors"][0]["extensions"]["reason"], "BAD_TYPE");
  const auto huge = graphql(uploadQuery, {{"b", boardId}, {"m", "image/png"}, {"n", 10 * 1024 * 1024 + 1}}).payload();
  EXPECT_EQ(huge["errors"][0]["extensions"]["reason"], "TOO_LARGE");
}

// A board's material tabs through GraphQL: links as materials, tabs added hidden and once per
// key and per material, the tab list the stage reads, its limit, lengths reported by players,
// and removal.
TEST_F(BoardGraphqlTest, MaterialTabsAreAddedHiddenOnceEachUpToTheLimitAndRemovedFromTheList) {
  const std::string session = openSession();
  const std::string boardId =
      data("mutation($s: ID!) { ensureBoard(sessionId: $s) { id } }", {{"s", session}})["ensureBoard"]["id"];
  const auto linkIn = [&](const std::string& subject, const std::string& url) {
    return graphql("mutation($s: ID!, $u: String!) { addMediaLink(subjectId: $s, url: $u) { id kind status sourceUrl "
                   "fileName durationMs } }",
                   {{"s", subject}, {"u", url}})
        .payload();
  };
  const std::string addQuery =
      "mutation($b: ID!, $m: ID!, $k: String!) { addMaterialTab(boardId: $b, materialId: $m, idempotencyKey: $k) { "
      "boardId kind tabIdx title hidden removed headSeq sourcePageCount material { id kind } playback { state } } }";
  const auto add = [&](const json& materialId, const std::string& key) {
    return graphql(addQuery, {{"b", boardId}, {"m", materialId}, {"k", key}}).payload();
  };

  EXPECT_EQ(linkIn("toan-4a", "javascript:alert(1)")["errors"][0]["extensions"]["reason"], "BAD_URL");
  const auto video = linkIn("toan-4a", "https://www.youtube.com/watch?v=abc")["data"]["addMediaLink"];
  EXPECT_EQ(video["kind"], "YOUTUBE");
  EXPECT_EQ(video["status"], "READY");
  EXPECT_EQ(video["sourceUrl"], "https://www.youtube.com/watch?v=abc");
  EXPECT_EQ(linkIn("toan-4a", "https://www.youtube.com/watch?v=abc")["data"]["addMediaLink"]["id"], video["id"]);

  const auto tab = add(video["id"], "key-1")["data"]["addMaterialTab"];
  EXPECT_EQ(tab["kind"], "MATERIAL");
  EXPECT_EQ(tab["tabIdx"], 1);
  EXPECT_EQ(tab["hidden"], true) << "students do not see a new tab";
  EXPECT_EQ(tab["removed"], false);
  EXPECT_EQ(tab["title"], "https://www.youtube.com/watch?v=abc");
  EXPECT_EQ(tab["playback"], nullptr);
  EXPECT_EQ(add(video["id"], "key-1")["data"]["addMaterialTab"], tab) << "the same press again";
  EXPECT_EQ(add(video["id"], "key-2")["data"]["addMaterialTab"]["boardId"], tab["boardId"]) << "a material already there";
  const auto elsewhere = linkIn("tieng-viet-4a", "https://example.org/tv")["data"]["addMediaLink"];
  EXPECT_EQ(add(elsewhere["id"], "key-3")["errors"][0]["extensions"]["code"], "NOT_FOUND") << "another subject's material";

  const std::string durationQuery = "mutation($m: ID!, $d: Float!) { reportMaterialDuration(materialId: $m, durationMs: $d) { durationMs } }";
  EXPECT_EQ(data(durationQuery, {{"m", video["id"]}, {"d", 420000}})["reportMaterialDuration"]["durationMs"], 420000);
  EXPECT_EQ(graphql(durationQuery, {{"m", video["id"]}, {"d", -1}}).payload()["errors"][0]["extensions"]["reason"],
            "BAD_DURATION");

  // Ten tabs at most; a removed one makes room again.
  for (int i = 2; i <= 10; ++i) {
    const auto page = linkIn("toan-4a", "https://example.org/page-" + std::to_string(i))["data"]["addMediaLink"];
    EXPECT_EQ(page["kind"], "WEB");
    EXPECT_EQ(add(page["id"], "key-page-" + std::to_string(i))["data"]["addMaterialTab"]["tabIdx"], i);
  }
  const auto eleventh = linkIn("toan-4a", "https://example.org/page-11")["data"]["addMediaLink"];
  EXPECT_EQ(add(eleventh["id"], "key-11")["errors"][0]["extensions"]["reason"], "TAB_LIMIT");

  const std::string removeQuery = "mutation($t: ID!) { removeMaterialTab(tabBoardId: $t) }";
  EXPECT_EQ(data(removeQuery, {{"t", tab["boardId"]}})["removeMaterialTab"], true);
  EXPECT_EQ(data(removeQuery, {{"t", tab["boardId"]}})["removeMaterialTab"], true) << "removing it again";
  EXPECT_EQ(graphql(removeQuery, {{"t", boardId}}).payload()["errors"][0]["extensions"]["code"], "NOT_FOUND")
      << "the class board is no tab";
  EXPECT_EQ(add(eleventh["id"], "key-11")["data"]["addMaterialTab"]["tabIdx"], 11);

  const auto board = data("query($id: ID!) { board(id: $id) { tabs { boardId tabIdx hidden removed } } }", {{"id", boardId}});
  ASSERT_EQ(board["board"]["tabs"].size(), 11u);
  EXPECT_EQ(board["board"]["tabs"][0]["boardId"], tab["boardId"]);
  EXPECT_EQ(board["board"]["tabs"][0]["removed"], true);
  EXPECT_EQ(board["board"]["tabs"][10]["removed"], false);

  // The tab's own board names its parent; a removed tab is nobody's to read.
  const std::string tabBoard = "query($id: ID!) { board(id: $id) { kind parentBoardId tabIdx visible } }";
  EXPECT_EQ(data(tabBoard, {{"id", tab["boardId"]}})["board"], nullptr);
  const auto shown = data(tabBoard, {{"id", board["board"]["tabs"][1]["boardId"]}})["board"];
  EXPECT_EQ(shown["kind"], "MATERIAL");
  EXPECT_EQ(shown["parentBoardId"], boardId);
  EXPECT_EQ(shown["tabIdx"], 2);
  EXPECT_EQ(shown["visible"], false);
}
