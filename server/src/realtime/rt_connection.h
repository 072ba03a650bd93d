#pragma once
// One client of the realtime channel: the WebSocket, the sessions it watches, and an outbox
// written one frame at a time.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "auth/sign_in_service.h"
#include "http/http_types.h"
#include "http/ws_outbox.h"
#include "auth/watch_rights.h"

namespace norvanta::server {

class RtHubCore;

// How a connection follows a session: as its lead teacher, its assistant, a student of its
// class, or a removed student (who hears only what is addressed to them, such as a re-admission).
enum class Watcher { Lead, Assistant, Student, RemovedStudent };

class RtConnection : public std::enable_shared_from_this<RtConnection> {
 public:
  RtConnection(boost::beast::tcp_stream&& stream, std::shared_ptr<RtHubCore> hub, uint64_t id);

  // Completes the upgrade; with a `refusal` the connection is closed 4401 with it right after.
  void start(HttpRequest&& request, std::optional<SessionInfo> login, std::string tokenHash, std::string surface,
             std::string refusal);

  void send(std::shared_ptr<const std::string> frame);
  void send(const nlohmann::json& frame);
  void close(unsigned short code, const std::string& reason);

  uint64_t id() const { return id_; }
  const std::string& accountId() const { return login_.accountId; }
  const std::string& deviceId() const { return login_.deviceId; }
  const std::string& tokenHash() const { return tokenHash_; }
  const std::string& surface() const { return surface_; }
  bool takesChatInline() const { return chatInline_; }
  const std::map<std::string, Watcher>& watched() const { return watched_; }
  // Whether a message of `type` for all of `sessionId`'s watchers reaches this connection.
  bool hearsClassMessage(const std::string& sessionId, std::string_view type) const;
  // A removal or re-admission addressed to this student changes what they hear from then on.
  void heardAboutSelf(const std::string& sessionId, std::string_view type);

 private:
  void read();
  void onFrame(const std::string& text);
  void ended();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<RtHubCore> hub_;
  uint64_t id_;
  SessionInfo login_;
  std::string tokenHash_;
  std::string surface_;  // what the token came as
  std::map<std::string, Watcher> watched_;
  bool chatInline_ = false;
  WsOutbox outbox_;
  bool open_ = false;
};

}  // namespace norvanta::server
