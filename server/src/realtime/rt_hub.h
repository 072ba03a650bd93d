#pragma once
// The realtime control channel (`/edu/ws`): WebSocket connections of signed-in staff and
// students, the class sessions each one watches, liveness pings, and the publish side that tells watchers that
// something changed. Everything runs on the server's single I/O thread.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auth/sign_in_service.h"
#include "http/http_types.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

inline constexpr std::string_view kRtProtocol = "norvanta.rt.v1";

struct RtOptions {
  // A connection that sends nothing for this long is closed (clients ping every 25 s).
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  // The lead teacher counts as gone after this long without a ping.
  Millis hostLostAfter = 6000;
  // How often login sessions of open connections are checked for revocation and expiry.
  std::chrono::milliseconds sessionCheckEvery{std::chrono::seconds(5)};
  // Origins whose pages may open the channel (a request without Origin comes from a native peer).
  std::vector<std::string> allowedOrigins;
  // Frames waiting for a slow reader beyond this close its connection (it reconnects and re-reads).
  size_t maxQueuedFrames = 4096;
};

// Who of a session's watchers gets a message.
struct RtAudience {
  // Empty = every watcher the type is for (staff-only types skip students, and a removed
  // student hears only what is addressed to them).
  std::vector<std::string> accounts;
  std::string deviceId;  // with `accounts`: only that device of theirs (an admission)
};

class RtHub {
 public:
  RtHub(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock, RtOptions options);
  ~RtHub();
  RtHub(const RtHub&) = delete;
  RtHub& operator=(const RtHub&) = delete;

  // Takes an upgrade request for the channel with its connection.
  void accept(HttpRequest&& request, boost::beast::tcp_stream&& stream, const Peer& peer);

  // Tells the watchers of `sessionId` that something changed. `message` holds `type` and the
  // type's fields; `session_id` and, for numbered types, the session's next `version` are filled
  // in here. Inside an open database transaction the message waits for its commit (and is dropped
  // by a rollback). False for a type the channel does not know.
  bool publish(const std::string& sessionId, nlohmann::json message, RtAudience audience = {});

  // Told on the hub's thread whenever the holder of a session changes (empty: nobody holds it).
  void onHostChange(std::function<void(const std::string& sessionId, const std::string& controllerAccountId)> changed);

  size_t connectionCount() const;
  // Closes every connection (going away) and stops the timers.
  void stop();

 private:
  std::shared_ptr<class RtHubCore> core_;
};

}  // namespace norvanta::server
