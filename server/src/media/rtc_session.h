#pragma once
// One `/rtc` WebSocket: binary SignalRequest frames in, SignalResponse frames out, written one at
// a time. The rooms own the participant; the session carries it.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <string>

#include "http/http_types.h"
#include "http/ws_outbox.h"
#include "media/media_rooms.h"

namespace norvanta::server {

class RtcSession : public std::enable_shared_from_this<RtcSession> {
 public:
  RtcSession(boost::beast::tcp_stream&& stream, std::shared_ptr<MediaServer::State> state);

  void start(HttpRequest&& request, MediaIdentity who, bool autoSubscribe, int clientProtocol);
  void attach(const std::string& roomName, const std::shared_ptr<MediaParticipant>& participant);
  void send(const livekit::SignalResponse& response);
  // Sends what is queued, then closes (1000); the participant is no longer this session's.
  void close();

 private:
  void read();
  void ended();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<MediaServer::State> state_;
  WsOutbox outbox_;
  std::string roomName_;
  std::weak_ptr<MediaParticipant> participant_;
  bool open_ = false;
};

}  // namespace norvanta::server
