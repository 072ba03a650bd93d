#include "realtime/rt_connection.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "http/request_json.h"
#include "http/ws_setup.h"
#include "realtime/rt_hub.h"
#include "realtime/rt_hub_core.h"
#include "http/ws_close_codes.h"
#include "classroom/class_room.h"
#include "realtime/rt_message_types.h"

namespace norvanta::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

namespace {
constexpr std::size_t kMaxFrameBytes = 64 * 1024;

json errorFrame(std::string_view code, const std::string& sessionId = {}) {
  json frame = {{"type", "error"}, {"code", code}};
  if (!sessionId.empty()) frame["session_id"] = sessionId;
  return frame;
}
}  // namespace

RtConnection::RtConnection(beast::tcp_stream&& stream, std::shared_ptr<RtHubCore> hub, uint64_t id)
    : ws_(std::move(stream)), hub_(std::move(hub)), id_(id), outbox_(ws_, hub_->options.maxQueuedFrames) {}

void RtConnection::start(HttpRequest&& request, std::optional<SessionInfo> login, std::string tokenHash,
                         std::string surface, std::string refusal) {
  if (login) login_ = std::move(*login);
  tokenHash_ = std::move(tokenHash);
  surface_ = std::move(surface);
  // Silence ends the connection; the client's own pings keep it.
  setUpServerSocket(ws_, {std::string(kRtProtocol), hub_->options.idleTimeout, false, kMaxFrameBytes, false});
  auto shared = std::make_shared<HttpRequest>(std::move(request));
  ws_.async_accept(*shared, [self = shared_from_this(), shared, refusal = std::move(refusal)](beast::error_code ec) {
    if (ec) return;
    if (self->hub_->stopped) return self->close(CLOSE_GOING_AWAY, "server stopping");
    if (!refusal.empty()) return self->close(CLOSE_REVOKED, refusal);
    self->open_ = true;
    self->hub_->opened(self);
    self->send(json{{"type", "bus.status"}, {"ok", true}});
    self->read();
  });
}

void RtConnection::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->ended();
    if (self->ws_.got_text()) self->onFrame(beast::buffers_to_string(self->buffer_.data()));
    self->buffer_.consume(self->buffer_.size());
    self->read();
  });
}

void RtConnection::onFrame(const std::string& text) {
  const json frame = parseRequestJson(text).value;
  if (frame.is_discarded() || !frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) {
    return send(errorFrame("BAD_FRAME"));
  }
  const std::string type = frame["type"].get<std::string>();
  const std::string sessionId =
      frame.contains("session_id") && frame["session_id"].is_string() ? frame["session_id"].get<std::string>() : "";

  if (type == "ping") {
    send(json{{"type", "pong"}, {"bus_ok", true}});
    for (const auto& [watchedId, watcher] : watched_) {
      if (watcher == Watcher::Lead) hub_->leadPinged(id_, watchedId, login_.accountId);
    }
    return;
  }
  if (type == "watch") {
    if (sessionId.empty()) return send(errorFrame("BAD_FRAME"));
    std::optional<Watcher> watcher;
    if (const auto role = watchRoleOf(hub_->db, login_, sessionId)) {
      watcher = *role == WatchRole::Lead ? Watcher::Lead : Watcher::Assistant;
    } else if (surface_ == kStudentSurface && (!login_.classSessionId || *login_.classSessionId == sessionId)) {
      // A student of the class may watch before entering (so an admission is never missed); a
      // removed one still hears a re-admission.
      switch (studentStandingOf(hub_->db, login_.accountId, sessionId)) {
        case StudentStanding::NotStudent: break;
        case StudentStanding::Removed: watcher = Watcher::RemovedStudent; break;
        default: watcher = Watcher::Student;
      }
    }
    if (!watcher) return send(errorFrame("FORBIDDEN", sessionId));
    if (frame.contains("caps") && frame["caps"].is_array()) {
      for (const auto& cap : frame["caps"]) {
        if (cap == "chat.message") chatInline_ = true;
      }
    }
    watched_[sessionId] = *watcher;
    hub_->watch(id_, sessionId);
    return send(json{{"type", "watching"}, {"session_id", sessionId}});
  }
  if (type == "unwatch") {
    if (watched_.erase(sessionId) > 0) hub_->unwatch(id_, sessionId);
    return;
  }
  if (type == "bye") return hub_->bye(id_);
  send(errorFrame("UNKNOWN_FRAME", sessionId));
}

bool RtConnection::hearsClassMessage(const std::string& sessionId, std::string_view type) const {
  const auto it = watched_.find(sessionId);
  if (it == watched_.end()) return false;
  switch (it->second) {
    case Watcher::Lead:
    case Watcher::Assistant: return true;
    case Watcher::Student: return !staffOnly(type);
    case Watcher::RemovedStudent: return false;
  }
  return false;
}

void RtConnection::heardAboutSelf(const std::string& sessionId, std::string_view type) {
  const auto it = watched_.find(sessionId);
  if (it == watched_.end() || it->second == Watcher::Lead || it->second == Watcher::Assistant) return;
  if (type == "participant.removed") it->second = Watcher::RemovedStudent;
  if (type == "participant.readmitted") it->second = Watcher::Student;
}

void RtConnection::send(const json& frame) {
  send(std::make_shared<const std::string>(frame.dump(-1, ' ', false, json::error_handler_t::replace)));
}

void RtConnection::send(std::shared_ptr<const std::string> frame) {
  // A reader this far behind gets a fresh start: it reconnects and reads the state once.
  if (!outbox_.push(std::move(frame), shared_from_this())) close(CLOSE_TRY_AGAIN, "too slow");
}

// Frames already queued go out first (a revocation notice before its close), then the close.
void RtConnection::close(unsigned short code, const std::string& reason) {
  outbox_.close(code, reason, shared_from_this(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->ended();
  });
}

void RtConnection::ended() {
  if (!open_) return;
  open_ = false;
  hub_->closed(id_);
}

}  // namespace norvanta::server
