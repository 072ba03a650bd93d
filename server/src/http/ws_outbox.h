#pragma once
// The frames waiting for one WebSocket: written one at a time in order, and a close that goes
// out after everything already queued. The connection that owns it is kept alive by the
// pending writes (`owner`).
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace norvanta::server {

class WsOutbox {
 public:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  WsOutbox(Stream& ws, size_t maxQueued) : ws_(ws), maxQueued_(maxQueued) {}

  // Queues a frame (dropped once closing). False when the reader is this far behind: the queue
  // is emptied and the caller closes the connection.
  bool push(std::shared_ptr<const std::string> frame, const std::shared_ptr<void>& owner);
  // Frames already queued go out first, then the close; `done` runs once it completed.
  void close(unsigned short code, const std::string& reason, const std::shared_ptr<void>& owner,
             std::function<void()> done);
  bool closing() const { return closing_; }

 private:
  void writeNext(std::shared_ptr<void> owner);
  void finishClose(std::shared_ptr<void> owner);

  Stream& ws_;
  size_t maxQueued_;
  std::deque<std::shared_ptr<const std::string>> frames_;
  bool writing_ = false;
  bool closing_ = false;
  boost::beast::websocket::close_reason closeReason_;
  std::function<void()> done_;
};

}  // namespace norvanta::server
