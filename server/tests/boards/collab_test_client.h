#pragma once
// The board socket's client for tests: binary ClientFrame out, ServerFrame in, over the bounded
// test socket.

#include <chrono>
#include <optional>
#include <string>

#include "norvanta/collab/v1/sync.pb.h"
#include "ws_test_socket.h"

namespace norvanta::server::testing {

namespace v1 = norvanta::collab::v1;

class CollabTestClient {
 public:
  using Handshake = WsHandshake;

  Handshake connect(unsigned short port, const std::string& protocols, const std::string& origin = {}) {
    return socket_.connect(port, {"/edu/collab", protocols, {}, origin});
  }

  void send(const v1::ClientFrame& frame) { sendBytes(frame.SerializeAsString()); }
  void sendBytes(const std::string& bytes) { socket_.write(bytes, true); }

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
    const auto bytes = socket_.read(wait);
    if (!bytes) return std::nullopt;
    v1::ServerFrame frame;
    frame.ParseFromString(*bytes);
    return frame;
  }

  // The next frame of a kind, skipping heartbeats and others.
  std::optional<v1::ServerFrame> nextOf(v1::ServerFrame::KindCase kind,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    return nextWhere([kind](const v1::ServerFrame& f) { return f.kind_case() == kind; }, wait);
  }

  // The next frame that is not a heartbeat.
  std::optional<v1::ServerFrame> nextContent(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    return nextWhere([](const v1::ServerFrame& f) { return !f.has_heartbeat(); }, wait);
  }

  // Reads until the server closes; true when it did within `wait`.
  bool waitClosed(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    const auto until = WsTestSocket::Clock::now() + wait;
    while (!socket_.closed() && !socket_.timedOut() && WsTestSocket::Clock::now() < until) {
      auto frame = next(WsTestSocket::left(until));
      if (frame && frame->has_close()) closeFrameCode_ = frame->close().code();
    }
    return socket_.closed();
  }

  // Closes from this side, as a client that goes away.
  void close() { socket_.close(); }

  bool closed() const { return socket_.closed(); }
  unsigned closeCode() { return socket_.closeCode(); }
  // The code of the Close frame the server sent before closing (0 = none seen).
  unsigned closeFrameCode() const { return closeFrameCode_; }

 private:
  template <typename Match>
  std::optional<v1::ServerFrame> nextWhere(Match match, std::chrono::milliseconds wait) {
    const auto until = WsTestSocket::Clock::now() + wait;
    while (WsTestSocket::Clock::now() < until) {
      auto frame = next(WsTestSocket::left(until));
      if (!frame) return std::nullopt;
      if (match(*frame)) return frame;
    }
    return std::nullopt;
  }

  WsTestSocket socket_;
  unsigned closeFrameCode_ = 0;
};

}  // namespace norvanta::server::testing
