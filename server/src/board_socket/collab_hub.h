#pragma once
// The board collaboration socket (`/edu/collab`, subprotocol `norvanta.collab.v1`): binary
// Protocol Buffers frames, one board per connection. Ops are committed through the op log and
// fanned out to every connection of their board; transient frames are relayed; a heartbeat
// tells every connection the board's head each second. Everything runs on the server's single
// I/O thread.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "auth/sign_in_service.h"
#include "board_store/material_tabs.h"
#include "board_store/open_boards.h"
#include "http/http_types.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

inline constexpr std::string_view kCollabProtocol = "norvanta.collab.v1";
inline constexpr uint32_t kProtoVersion = 1;              // Hello.proto_version; anything else is closed 1002
inline constexpr std::size_t kTransientMaxBytes = 2 * 1024;  // larger live frames are dropped
inline constexpr int64_t kHealthEveryMs = 2000;            // playback health frames closer than this are dropped

struct CollabOptions {
  // Origins whose pages may open the socket (a request without Origin comes from a native peer).
  std::vector<std::string> allowedOrigins;
  // A peer silent for this long is dropped (WebSocket pings probe it at half the time).
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds heartbeatEvery{std::chrono::seconds(1)};
  std::chrono::milliseconds sessionCheckEvery{std::chrono::seconds(5)};
  uint32_t opsPerSecond = 50;        // more closes the connection 1008
  uint32_t transientPerSecond = 60;  // more are dropped
  size_t maxQueuedFrames = 4096;     // a reader this far behind is closed 1013
};

class CollabHub {
 public:
  CollabHub(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock, CollabOptions options);
  ~CollabHub();
  CollabHub(const CollabHub&) = delete;
  CollabHub& operator=(const CollabHub&) = delete;

  // Takes an upgrade request for the socket with its connection.
  void accept(HttpRequest&& request, boost::beast::tcp_stream&& stream, const Peer& peer);

  // A student left the room of a class session or was removed: their connections to its boards
  // close 4404 (any thread; done on the hub's).
  void dropStudent(const std::string& sessionId, const std::string& accountId);

  // Board changes committed beside the socket (a tab added or removed through GraphQL): the
  // boards they wrote to are read afresh, their ops are fanned out, and connections to hidden
  // or removed tabs and to a work no longer shown close (any thread; done on the hub's).
  void publish(BoardChanges changes);

  size_t connectionCount() const;
  // The boards held in memory while connections write on them (ops commit through them).
  OpenBoards& openBoards();
  // Closes every connection (going away) and stops the timers.
  void stop();

 private:
  std::shared_ptr<class CollabHubCore> core_;
};

}  // namespace norvanta::server
