#pragma once
// A board-socket client for tests: binary ClientFrame out, ServerFrame in, on its own I/O
// context with every wait bounded.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "norvanta/collab/v1/sync.pb.h"

namespace norvanta::server::testing {

namespace v1 = norvanta::collab::v1;

class CollabTestClient {
 public:
  struct Handshake {
    bool upgraded = false;
    unsigned status = 0;
    std::string protocol;
  };

  Handshake connect(unsigned short port, const std::string& protocols, const std::string& origin = {}) {
    namespace http = boost::beast::http;
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(boost::beast::websocket::stream_base::decorator([=](boost::beast::websocket::request_type& request) {
      if (!protocols.empty()) request.set(http::field::sec_websocket_protocol, protocols);
      if (!origin.empty()) request.set(http::field::origin, origin);
    }));
    boost::beast::websocket::response_type response;
    boost::beast::error_code ec;
    ws_.handshake(response, "127.0.0.1", "/edu/collab", ec);
    ws_.binary(true);
    Handshake result;
    result.status = response.result_int();
    result.upgraded = !ec;
    if (auto it = response.find(http::field::sec_websocket_protocol); it != response.end()) {
      result.protocol = std::string(it->value());
    }
    return result;
  }

  void send(const v1::ClientFrame& frame) { sendBytes(frame.SerializeAsString()); }
  void sendBytes(const std::string& bytes) { ws_.write(boost::asio::buffer(bytes)); }

  void hello(const std::string& boardId, uint64_t clientMs = 0, uint32_t protoVersion = 1) {
    v1::ClientFrame frame;
    frame.mutable_hello()->set_proto_version(protoVersion);
    frame.mutable_hello()->set_board_id(boardId);
    frame.mutable_hello()->set_client_ms(clientMs);
    send(frame);
  }

  void op(const v1::Op& op) {
    v1::ClientFrame frame;
    *frame.mutable_op() = op;
    send(frame);
  }

  // The next frame, or nullopt when the wait ran out or the connection closed (see closed()).
  std::optional<v1::ServerFrame> next(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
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
      boost::beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(std::chrono::milliseconds(500));
      return std::nullopt;
    }
    if (result) {
      closed_ = true;
      return std::nullopt;
    }
    v1::ServerFrame frame;
    frame.ParseFromString(boost::beast::buffers_to_string(buffer_.data()));
    return frame;
  }

  // The next frame of a kind, skipping heartbeats and others.
  std::optional<v1::ServerFrame> nextOf(v1::ServerFrame::KindCase kind,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto frame = next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (!frame) return std::nullopt;
      if (frame->kind_case() == kind) return frame;
    }
    return std::nullopt;
  }

  // The next frame that is not a heartbeat.
  std::optional<v1::ServerFrame> nextContent(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto frame = next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (!frame) return std::nullopt;
      if (!frame->has_heartbeat()) return frame;
    }
    return std::nullopt;
  }

  // Reads until the server closes; true when it did within `wait`.
  bool waitClosed(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!closed_ && std::chrono::steady_clock::now() < until) {
      auto frame = next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (frame && frame->has_close()) closeFrameCode_ = frame->close().code();
    }
    return closed_;
  }

  // Closes from this side, as a client that goes away.
  void close() {
    boost::beast::error_code ignored;
    ws_.close(boost::beast::websocket::close_code::normal, ignored);
    closed_ = true;
  }

  bool closed() const { return closed_; }
  unsigned closeCode() { return ws_.reason().code; }
  // The code of the Close frame the server sent before closing (0 = none seen).
  unsigned closeFrameCode() const { return closeFrameCode_; }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_{io_};
  boost::beast::flat_buffer buffer_;
  bool closed_ = false;
  unsigned closeFrameCode_ = 0;
};

}  // namespace norvanta::server::testing
