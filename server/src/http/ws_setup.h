#pragma once
// How the school's WebSocket endpoints set up an accepted socket: time-outs, the largest
// message, text or binary frames, and an answer that names only the endpoint's subprotocol
// (a token offered as `bearer.<token>` is never echoed; none for an endpoint without one).
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <string>

namespace norvanta::server {

struct WsSetup {
  std::string protocol;
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  bool keepAlivePings = false;  // probe a silent peer with pings at half the idle time
  std::size_t maxMessageBytes = 64 * 1024;
  bool binary = false;
};

void setUpServerSocket(boost::beast::websocket::stream<boost::beast::tcp_stream>& ws, const WsSetup& setup);

}  // namespace norvanta::server
