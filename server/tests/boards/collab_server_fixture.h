/*
 * Runs a board server for tests on top of LoopbackSchool, with the app origin as its only allowed
 * origin. Its overridden hooks build a CollabHub and BoardReads in mount, send plain HTTP requests
 * to the reads and socket upgrades to the hub, and release both in unmount. Tests drive it through
 * get, revoke and direct access to the hub.
 */
#pragma once
// The board socket and its HTTP reads on the loopback school.
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <map>
#include <memory>

#include "board_store/board_reads.h"
#include "board_store/board_store.h"
#include "board_socket/collab_hub.h"
#include "http/http_server.h"
#include "http_test_client.h"
#include "loopback_school.h"

namespace norvanta::server::testing {

inline constexpr Millis kCollabNow = kLoopbackNow;
inline const std::string kAppOrigin = "norvanta-app://localhost";


class CollabServer : public LoopbackSchool {
 public:
  CollabServer(std::filesystem::path dbFile, CollabOptions options)
      : LoopbackSchool(std::move(dbFile)), options_(std::move(options)) {
    // Replaces whatever origins the caller passed, and is set before start() so the hub built from
    // options_ sees it.
    options_.allowedOrigins = {kAppOrigin};
    start();
  }
  // shutdown runs in the body, before hub_ and reads_ are destroyed, so stop and unmount still
  // find them alive.
  ~CollabServer() override { shutdown(); }

  void revoke(const std::string& token) {
    onServer([&] {
      // Sessions are looked up by the SHA-256 hex of the token, not the raw token.
      signIn().revokeSession(sha256Hex(token), "SIGNED_OUT_ELSEWHERE");
      return 0;
    });
  }

  OpenBoards& boards() { return hub_->openBoards(); }
  CollabHub& hub() { return *hub_; }

  HttpTestReply get(const std::string& target, const std::map<std::string, std::string>& headers) {
    return httpExchange(port(), boost::beast::http::verb::get, target, "", headers);
  }

 protected:
  void mount(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock) override {
    hub_ = std::make_unique<CollabHub>(io, db, signIn, clock, options_);
    reads_ = std::make_unique<BoardReads>(db, signIn, clock, CorsPolicy{{kAppOrigin}});
  }
  HttpResponse serve(HttpRequest&& request) override { return reads_->handle(request); }
  void upgrade(HttpRequest& request, boost::beast::tcp_stream& stream, const Peer& peer) override {
    hub_->accept(std::move(request), std::move(stream), peer);
  }
  void stopEndpoints() override { hub_->stop(); }
  void unmount() override {
    reads_.reset();
    hub_.reset();
  }

 private:
  CollabOptions options_;
  std::unique_ptr<CollabHub> hub_;
  std::unique_ptr<BoardReads> reads_;
};

}  // namespace norvanta::server::testing
