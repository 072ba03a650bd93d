#pragma once
// A WebSocket client for tests, with its own I/O context: every wait is bounded.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace norvanta::server::testing {

class RtTestClient {
 public:
  struct Handshake {
    bool upgraded = false;
    unsigned status = 0;
    std::string protocol;  // Sec-WebSocket-Protocol answered
  };

  // `protocols` is sent as Sec-WebSocket-Protocol; empty values leave a header out.
  Handshake connect(unsigned short port, const std::string& protocols, const std::string& cookie = {},
                    const std::string& origin = {}, const std::string& target = "/edu/ws") {
    namespace http = boost::beast::http;
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(boost::beast::websocket::stream_base::decorator([=](boost::beast::websocket::request_type& request) {
      if (!protocols.empty()) request.set(http::field::sec_websocket_protocol, protocols);
      if (!cookie.empty()) request.set(http::field::cookie, cookie);
      if (!origin.empty()) request.set(http::field::origin, origin);
    }));
    boost::beast::websocket::response_type response;
    boost::beast::error_code ec;
    ws_.handshake(response, "127.0.0.1", target, ec);
    Handshake result;
    result.status = response.result_int();
    result.upgraded = !ec;
    if (auto it = response.find(http::field::sec_websocket_protocol); it != response.end()) {
      result.protocol = std::string(it->value());
    }
    return result;
  }

  void send(const nlohmann::json& frame) { ws_.write(boost::asio::buffer(frame.dump())); }

  // The next text frame, or nullopt when the wait ran out or the connection closed (see closed()).
  std::optional<nlohmann::json> next(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    if (closed_) return std::nullopt;
    bool done = false;
    boost::beast::error_code result;
    buffer_.consume(buffer_.size());
    ws_.async_read(buffer_, [&](boost::beast::error_code ec, std::size_t) {
      done = true;
      result = ec;
    });
    io_.restart();
    io_.run_for(wait);
    if (!done) {
      // Give up the read without closing: cancel it and let it finish.
      boost::beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(std::chrono::milliseconds(500));
      cancelled_ = true;
      return std::nullopt;
    }
    if (result) {
      closed_ = true;
      return std::nullopt;
    }
    return nlohmann::json::parse(boost::beast::buffers_to_string(buffer_.data()), nullptr, false);
  }

  // The next frame of `type`, skipping others.
  std::optional<nlohmann::json> nextOf(const std::string& type,
                                       std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto frame = next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (!frame) return std::nullopt;
      if ((*frame)["type"] == type) return frame;
    }
    return std::nullopt;
  }

  // Reads until the server closes; true when it did within `wait`.
  bool waitClosed(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!closed_ && std::chrono::steady_clock::now() < until) {
      next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (cancelled_) return false;
    }
    return closed_;
  }

  bool closed() const { return closed_; }
  unsigned closeCode() { return ws_.reason().code; }
  std::string closeReason() { return std::string(ws_.reason().reason.c_str()); }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_{io_};
  boost::beast::flat_buffer buffer_;
  bool closed_ = false;
  bool cancelled_ = false;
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
