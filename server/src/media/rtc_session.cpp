#include "media/rtc_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include "http/ws_close_codes.h"
#include "http/ws_setup.h"

namespace norvanta::server {

namespace beast = boost::beast;

RtcSession::RtcSession(beast::tcp_stream&& stream, std::shared_ptr<MediaServer::State> state)
    : ws_(std::move(stream)), state_(std::move(state)), outbox_(ws_, state_->options.maxQueuedFrames) {}

void RtcSession::start(HttpRequest&& request, MediaIdentity who, bool autoSubscribe, int clientProtocol) {
  // The client pings every ping_interval; a session silent for ping_timeout is dropped by the
  // rooms' tick, and the socket's own limit is a backstop above it.
  setUpServerSocket(ws_, {"", std::chrono::duration_cast<std::chrono::milliseconds>(state_->options.pingTimeout) * 2,
                          false, state_->options.maxMessageBytes, true});
  auto shared = std::make_shared<HttpRequest>(std::move(request));
  ws_.async_accept(*shared, [self = shared_from_this(), shared, who = std::move(who), autoSubscribe,
                             clientProtocol](beast::error_code ec) {
    if (ec) return;
    if (self->state_->stopped) return self->close();
    self->open_ = true;
    self->state_->join(self, who, autoSubscribe, clientProtocol);
    self->read();
  });
}

void RtcSession::attach(const std::string& roomName, const std::shared_ptr<MediaParticipant>& participant) {
  roomName_ = roomName;
  participant_ = participant;
}

void RtcSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->ended();
    livekit::SignalRequest request;
    const bool parsed = self->ws_.got_binary() && request.ParseFromArray(self->buffer_.data().data(),
                                                                          static_cast<int>(self->buffer_.size()));
    self->buffer_.consume(self->buffer_.size());
    if (parsed) {
      if (auto participant = self->participant_.lock()) self->state_->onRequest(participant, self->roomName_, request);
    }
    if (self->open_) self->read();
  });
}

void RtcSession::send(const livekit::SignalResponse& response) {
  if (!open_) return;
  auto frame = std::make_shared<std::string>();
  response.SerializeToString(frame.get());
  // A client this far behind starts again with a fresh join. Later: the rooms may be in the
  // middle of sending to everyone.
  if (!outbox_.push(std::move(frame), shared_from_this())) {
    boost::asio::post(ws_.get_executor(), [self = shared_from_this()] {
      self->ended();
      self->close();
    });
  }
}

void RtcSession::close() {
  participant_.reset();
  outbox_.close(CLOSE_BYE, "", shared_from_this(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->open_ = false;
  });
}

// The socket ended without a leave (closed tab, lost network): the others see the participant
// go at once.
void RtcSession::ended() {
  if (!open_) return;
  open_ = false;
  if (auto participant = participant_.lock()) {
    participant_.reset();
    state_->leave(roomName_, participant->sid, livekit::SIGNAL_CLOSE);
  }
}

}  // namespace norvanta::server
