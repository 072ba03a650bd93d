#include "http/ws_outbox.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace norvanta::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

bool WsOutbox::push(std::shared_ptr<const std::string> frame, const std::shared_ptr<void>& owner) {
  if (closing_) return true;
  if (frames_.size() >= maxQueued_) {
    frames_.clear();
    return false;
  }
  frames_.push_back(std::move(frame));
  if (!writing_) writeNext(owner);
  return true;
}

void WsOutbox::writeNext(std::shared_ptr<void> owner) {
  if (frames_.empty()) {
    writing_ = false;
    if (closing_) finishClose(std::move(owner));
    return;
  }
  writing_ = true;
  auto frame = frames_.front();
  ws_.async_write(boost::asio::buffer(*frame), [this, owner, frame](beast::error_code ec, std::size_t) {
    if (ec) {
      writing_ = false;
      frames_.clear();
      return;
    }
    frames_.pop_front();
    writeNext(owner);
  });
}

void WsOutbox::close(unsigned short code, const std::string& reason, const std::shared_ptr<void>& owner,
                     std::function<void()> done) {
  if (closing_) return;
  closing_ = true;
  closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
  done_ = std::move(done);
  if (!writing_) {
    if (frames_.empty()) finishClose(owner);
    else writeNext(owner);
  }
}

void WsOutbox::finishClose(std::shared_ptr<void> owner) {
  ws_.async_close(closeReason_, [this, owner](beast::error_code) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done();
  });
}

}  // namespace norvanta::server
