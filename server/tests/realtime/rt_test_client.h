#pragma once
// The realtime channel's client for tests: JSON frames over the bounded test socket.
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "ws_test_socket.h"

namespace norvanta::server::testing {

class RtTestClient {
 public:
  using Handshake = WsHandshake;

  Handshake connect(unsigned short port, const std::string& protocols, const std::string& cookie = {},
                    const std::string& origin = {}, const std::string& target = "/edu/ws") {
    return socket_.connect(port, {target, protocols, cookie, origin});
  }

  void send(const nlohmann::json& frame) { socket_.write(frame.dump(), false); }

  // The next frame, or nullopt when the wait ran out or the connection closed (see closed()).
  std::optional<nlohmann::json> next(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto text = socket_.read(wait);
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text, nullptr, false);
  }

  // The next frame of `type`, skipping others.
  std::optional<nlohmann::json> nextOf(const std::string& type,
                                       std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = WsTestSocket::Clock::now() + wait;
    while (WsTestSocket::Clock::now() < until) {
      auto frame = next(WsTestSocket::left(until));
      if (!frame) return std::nullopt;
      if ((*frame)["type"] == type) return frame;
    }
    return std::nullopt;
  }

  // Reads until the server closes; true when it did within `wait`.
  bool waitClosed(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = WsTestSocket::Clock::now() + wait;
    while (!socket_.closed() && !socket_.timedOut() && WsTestSocket::Clock::now() < until) {
      next(WsTestSocket::left(until));
    }
    return socket_.closed();
  }

  bool closed() const { return socket_.closed(); }
  unsigned closeCode() { return socket_.closeCode(); }
  std::string closeReason() { return socket_.closeReason(); }

 private:
  WsTestSocket socket_;
};

// The status a plain HTTP upgrade request to `target` is answered with (101 when upgraded).
inline unsigned upgradeStatus(unsigned short port, const std::string& target, const std::string& protocols,
                              const std::string& cookie, const std::string& origin) {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::connection, "Upgrade");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::sec_websocket_version, "13");
  request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(http::field::sec_websocket_protocol, protocols);
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  if (!origin.empty()) request.set(http::field::origin, origin);
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return response.result_int();
}

}  // namespace norvanta::server::testing
