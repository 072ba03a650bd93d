#pragma once
// The socket under the tests' WebSocket clients: connects with the headers a test chooses and
// reads one message at a time on its own I/O context, every wait bounded.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace norvanta::server::testing {

struct WsHandshake {
  bool upgraded = false;
  unsigned status = 0;
  std::string protocol;  // Sec-WebSocket-Protocol answered
};

struct WsRequest {
  std::string target;
  std::string protocols;  // sent as Sec-WebSocket-Protocol; empty values leave a header out
  std::string cookie;
  std::string origin;
};

class WsTestSocket {
 public:
  using Clock = std::chrono::steady_clock;

  WsHandshake connect(unsigned short port, const WsRequest& r) {
    namespace http = boost::beast::http;
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(boost::beast::websocket::stream_base::decorator([r](boost::beast::websocket::request_type& request) {
      if (!r.protocols.empty()) request.set(http::field::sec_websocket_protocol, r.protocols);
      if (!r.cookie.empty()) request.set(http::field::cookie, r.cookie);
      if (!r.origin.empty()) request.set(http::field::origin, r.origin);
    }));
    boost::beast::websocket::response_type response;
    boost::beast::error_code ec;
    ws_.handshake(response, "127.0.0.1", r.target, ec);
    WsHandshake result;
    result.status = response.result_int();
    result.upgraded = !ec;
    if (auto it = response.find(http::field::sec_websocket_protocol); it != response.end()) {
      result.protocol = std::string(it->value());
    }
    return result;
  }

  void write(const std::string& data, bool binary) {
    ws_.binary(binary);
    ws_.write(boost::asio::buffer(data));
  }

  // The next message, or nullopt when the wait ran out (then timedOut()) or the connection
  // closed (then closed()).
  std::optional<std::string> read(std::chrono::milliseconds wait) {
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
      // Give up the read: cancel it and let it finish (the stream is not used for reading again).
      boost::beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(std::chrono::milliseconds(500));
      timedOut_ = true;
      return std::nullopt;
    }
    if (result) {
      closed_ = true;
      return std::nullopt;
    }
    return boost::beast::buffers_to_string(buffer_.data());
  }

  // Closes from this side, as a client that goes away.
  void close() {
    boost::beast::error_code ignored;
    ws_.close(boost::beast::websocket::close_code::normal, ignored);
    closed_ = true;
  }

  static std::chrono::milliseconds left(Clock::time_point until) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  }

  bool closed() const { return closed_; }
  bool timedOut() const { return timedOut_; }
  unsigned closeCode() { return ws_.reason().code; }
  std::string closeReason() { return std::string(ws_.reason().reason.c_str()); }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_{io_};
  boost::beast::flat_buffer buffer_;
  bool closed_ = false;
  bool timedOut_ = false;
};

}  // namespace norvanta::server::testing
