#pragma once
// The board socket and its HTTP reads on a loopback port, on their own I/O thread as in the
// school server, over a database file that survives `restart()`. The server's clock is set by
// the test.
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "boards/board_reads.h"
#include "boards/board_store.h"
#include "boardsync/collab_hub.h"
#include "http/http_server.h"
#include "http_test_client.h"
#include "school/demo_seed.h"
#include "store/migrations.h"
#include "util/random_ids.h"

namespace norvanta::server::testing {

inline constexpr Millis kCollabNow = 1'797'000'000'000;
inline const std::string kAppOrigin = "norvanta-app://localhost";

struct HttpReply {
  unsigned status = 0;
  std::string contentType;
  std::string body;
};

class CollabServer {
 public:
  CollabServer(std::filesystem::path dbFile, CollabOptions options) : dbFile_(std::move(dbFile)), options_(std::move(options)) {
    options_.allowedOrigins = {kAppOrigin};
    start();
  }
  ~CollabServer() { shutdown(); }

  void restart() {
    shutdown();
    start();
  }

  unsigned short port() const { return port_; }
  Database& db() { return *db_; }
  void advance(Millis ms) { now_ += ms; }
  Millis now() const { return now_.load(); }

  template <typename F>
  auto onServer(F action) {
    std::packaged_task<decltype(action())()> task(std::move(action));
    auto result = task.get_future();
    boost::asio::post(*io_, [&task] { task(); });
    return result.get();
  }

  std::string tokenOf(const std::string& accountId) {
    return onServer([&] {
      return signIn_->openSession(accountId, {sha256Hex(accountId + "-device"), "Máy thử", "LINUX"}, "desktop",
                                  std::nullopt, kCollabNow + 24 * 3'600'000);
    });
  }
  void revoke(const std::string& token) {
    onServer([&] {
      signIn_->revokeSession(sha256Hex(token), "SIGNED_OUT_ELSEWHERE");
      return 0;
    });
  }

  HttpReply get(const std::string& target, const std::map<std::string, std::string>& headers) {
    const auto reply = httpExchange(port_, boost::beast::http::verb::get, target, "", headers);
    return {reply.status, reply.header("Content-Type"), reply.body};
  }

 private:
  void start() {
    io_ = std::make_unique<boost::asio::io_context>(1);
    db_ = std::make_unique<Database>(dbFile_.string());
    migrate(*db_);
    seedDemoSchool(*db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", kCollabNow);
    signIn_ = std::make_unique<SignInService>(*db_, clock_);
    hub_ = std::make_unique<CollabHub>(*io_, *db_, *signIn_, clock_, options_);
    reads_ = std::make_unique<BoardReads>(*db_, *signIn_, CorsPolicy{{kAppOrigin}});
    http_ = std::make_unique<HttpServer>(
        *io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0),
        [this](HttpRequest&& request, const Peer&) { return reads_->handle(request); });
    http_->setUpgradeHandler([this](HttpRequest& request, boost::beast::tcp_stream& stream, const Peer& peer) {
      hub_->accept(std::move(request), std::move(stream), peer);
      return true;
    });
    port_ = http_->port();
    thread_ = std::thread([this] { io_->run(); });
  }

  void shutdown() {
    if (!thread_.joinable()) return;
    onServer([this] {
      http_->stop();
      hub_->stop();
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    io_->stop();
    thread_.join();
    http_.reset();
    reads_.reset();
    hub_.reset();
    signIn_.reset();
    db_.reset();
  }

  std::filesystem::path dbFile_;
  CollabOptions options_;
  std::atomic<Millis> now_{kCollabNow};
  Clock clock_{[this] { return now_.load(); }};
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<SignInService> signIn_;
  std::unique_ptr<CollabHub> hub_;
  std::unique_ptr<BoardReads> reads_;
  std::unique_ptr<HttpServer> http_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace norvanta::server::testing
