#include "http/ws_setup.h"

#include <boost/beast/websocket.hpp>

#include "http/http_types.h"

namespace norvanta::server {

namespace websocket = boost::beast::websocket;

void setUpServerSocket(websocket::stream<boost::beast::tcp_stream>& ws, const WsSetup& setup) {
  boost::beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = setup.idleTimeout;
  timeouts.keep_alive_pings = setup.keepAlivePings;
  ws.set_option(timeouts);
  ws.read_message_max(setup.maxMessageBytes);
  if (setup.binary) ws.binary(true);
  else ws.text(true);
  ws.set_option(websocket::stream_base::decorator([protocol = setup.protocol](websocket::response_type& response) {
    if (!protocol.empty()) response.set(http::field::sec_websocket_protocol, protocol);
    response.set(http::field::server, "norvanta-school-server");
  }));
}

}  // namespace norvanta::server
