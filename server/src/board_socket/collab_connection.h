#pragma once
// One board connection: the hello, ops committed one at a time in the order received, the
// transient frames it relays, and an outbox written one binary frame at a time.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "auth/sign_in_service.h"
#include "board_store/op_rules.h"
#include "http/http_types.h"
#include "http/ws_outbox.h"
#include "norvanta/collab/v1/sync.pb.h"

namespace norvanta::server {

class CollabHubCore;

class CollabConnection : public std::enable_shared_from_this<CollabConnection> {
 public:
  CollabConnection(boost::beast::tcp_stream&& stream, std::shared_ptr<CollabHubCore> hub, uint64_t id);

  // Completes the upgrade; with a `refusal` the connection is closed 4401 with it right after.
  void start(HttpRequest&& request, std::optional<SessionInfo> login, std::string tokenHash, std::string surface,
             std::string refusal);

  void send(std::shared_ptr<const std::string> frame);
  void send(const v1::ServerFrame& frame);
  // Sends a Close frame, then closes the WebSocket with the same code.
  void close(unsigned short code, const std::string& reason);

  uint64_t id() const { return id_; }
  const std::string& accountId() const { return login_.accountId; }
  const std::string& tokenHash() const { return tokenHash_; }
  const std::string& surface() const { return surface_; }
  const std::string& boardId() const { return boardId_; }
  // The class session of its board (empty before the hello and on a session watch).
  const std::string& sessionId() const { return sessionId_; }
  bool isStaff() const { return role_ == BoardRole::Staff; }
  bool canWrite(const PermTable& perm) const { return mayWrite(role_, perm, login_.accountId); }
  // Hears broadcasts, live frames and heartbeats (not a flush-only connection).
  bool listens() const { return ready_ && !flushOnly_; }
  // The permission table changed: what it was drawing live is withdrawn if it may no longer write.
  void permissionChanged(const PermTable& perm);

 private:
  void read();
  void onFrame(const std::string& bytes);
  void onHello(const v1::Hello& hello);
  void onOp(const v1::Op& op);
  void onTransient(v1::ServerFrame frame, size_t bytes);
  // Live strokes and text drafts this connection has going: they vanish everywhere when it
  // drops or loses the right to write.
  void trackLive(const v1::ServerFrame& frame);
  void cancelLive();
  void ended();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<CollabHubCore> hub_;
  uint64_t id_;
  SessionInfo login_;
  std::string tokenHash_;
  std::string surface_;  // what the token came as
  std::string boardId_;
  std::string sessionId_;
  BoardRole role_ = BoardRole::Student;
  bool ready_ = false;      // hello answered
  bool flushOnly_ = false;
  std::optional<int64_t> clockOffsetMs_;
  bool late_ = false;
  int64_t helloAtMs_ = 0;
  RateBucket ops_;
  RateBucket transient_;
  int64_t lastHealthMs_ = INT64_MIN / 2;
  RejectCount rejects_;
  std::set<std::string> live_;
  WsOutbox outbox_;
  bool open_ = false;
};

}  // namespace norvanta::server
