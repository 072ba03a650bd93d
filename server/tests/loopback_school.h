#pragma once
// The school's database, sign-in and one HTTP server on a loopback port, run on their own I/O
// thread as in the server, over a database file that survives `restart()`. A fixture adds its
// endpoints in `mount()` and stops them in `unmount()`; it calls `start()` at the end of its
// constructor and `shutdown()` in its destructor. The server's clock is set by the test.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "auth/sign_in_service.h"
#include "http/http_server.h"
#include "demo_school/demo_seed.h"
#include "store/migrations.h"
#include "util/random_ids.h"

namespace norvanta::server::testing {

inline constexpr Millis kLoopbackNow = 1'797'000'000'000;

class LoopbackSchool {
 public:
  explicit LoopbackSchool(std::filesystem::path dbFile) : dbFile_(std::move(dbFile)) {}
  virtual ~LoopbackSchool() = default;
  LoopbackSchool(const LoopbackSchool&) = delete;
  LoopbackSchool& operator=(const LoopbackSchool&) = delete;

  void restart() {
    shutdown();
    start();
  }

  unsigned short port() const { return port_; }
  Database& db() { return *db_; }
  SignInService& signIn() { return *signIn_; }
  void advance(Millis ms) { now_ += ms; }
  Millis now() const { return now_.load(); }

  // Runs `action` on the server's thread and waits for it.
  template <typename F>
  auto onServer(F action) {
    std::packaged_task<decltype(action())()> task(std::move(action));
    auto result = task.get_future();
    boost::asio::post(*io_, [&task] { task(); });
    return result.get();
  }

  // A live login token of an account (limited to one class session when given), a desktop
  // bearer token unless asked for the browser's cookie.
  std::string tokenOf(const std::string& accountId, std::optional<std::string> classSession = std::nullopt,
                      std::string_view surface = kDesktopSurface) {
    return onServer([&] {
      return signIn_->openSession(accountId, {sha256Hex(accountId + "-device"), "Máy thử", "LINUX"}, std::string(surface),
                                  classSession, kLoopbackNow + 24 * 3'600'000);
    });
  }

 protected:
  // Creates the fixture's endpoints (on the test's thread, before the I/O thread runs).
  virtual void mount(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock) = 0;
  // Plain HTTP requests; not found unless a fixture serves them.
  virtual HttpResponse serve(HttpRequest&& request) { return HttpResponse(http::status::not_found, request.version()); }
  // Takes an upgrade request with its connection.
  virtual void upgrade(HttpRequest& request, boost::beast::tcp_stream& stream, const Peer& peer) = 0;
  // Stops the endpoints (on the I/O thread), then drops them (after it ended).
  virtual void stopEndpoints() = 0;
  virtual void unmount() = 0;

  void start() {
    io_ = std::make_unique<boost::asio::io_context>(1);
    db_ = std::make_unique<Database>(dbFile_.string());
    migrate(*db_);
    seedDemoSchool(*db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", kLoopbackNow);
    signIn_ = std::make_unique<SignInService>(*db_, clock_);
    mount(*io_, *db_, *signIn_, clock_);
    http_ = std::make_unique<HttpServer>(
        *io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0),
        [this](HttpRequest&& request, const Peer&) { return serve(std::move(request)); });
    http_->setUpgradeHandler([this](HttpRequest& request, boost::beast::tcp_stream& stream, const Peer& peer) {
      upgrade(request, stream, peer);
      return true;
    });
    port_ = http_->port();
    thread_ = std::thread([this] { io_->run(); });
  }

  void shutdown() {
    if (!thread_.joinable()) return;
    onServer([this] {
      http_->stop();
      stopEndpoints();
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the closes go out
    io_->stop();
    thread_.join();
    http_.reset();
    unmount();
    signIn_.reset();
    db_.reset();
  }

 private:
  std::filesystem::path dbFile_;
  std::atomic<Millis> now_{kLoopbackNow};
  Clock clock_{[this] { return now_.load(); }};
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<SignInService> signIn_;
  std::unique_ptr<HttpServer> http_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace norvanta::server::testing
