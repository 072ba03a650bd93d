#include "realtime/rt_hub.h"

#include <boost/asio/dispatch.hpp>

#include <boost/beast/http/write.hpp>

#include "realtime/rt_connection.h"
#include "realtime/rt_hub_core.h"
#include "realtime/rt_message_types.h"
#include "sockets/socket_accept.h"
#include "http/ws_close_codes.h"
#include "text/unicode_text.h"

namespace norvanta::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using nlohmann::json;

namespace {
// Liveness and check cadences run on the machine's monotonic clock: the school's clock may be
// fixed (a demo at a set hour) and never says that time went by.
Millis steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RtHubCore::RtHubCore(asio::io_context& ioContext, Database& database, SignInService& signInService,
                     const Clock& serverClock, RtOptions rtOptions)
    : io(ioContext),
      db(database),
      signIn(signInService),
      clock(serverClock),
      options(std::move(rtOptions)),
      versions_(database),
      liveness_(options.hostLostAfter),
      sweepTimer_(ioContext) {}

void RtHubCore::opened(const std::shared_ptr<RtConnection>& connection) {
  registry_.add(connection->id(), connection);
}

void RtHubCore::closed(uint64_t connection) {
  if (registry_.remove(connection).found) announce(liveness_.left(connection));
}

void RtHubCore::watch(uint64_t connection, const std::string& sessionId) { registry_.join(connection, sessionId); }

void RtHubCore::unwatch(uint64_t connection, const std::string& sessionId) {
  registry_.leave(connection, sessionId);
  announce(liveness_.left(connection, sessionId));
}

void RtHubCore::leadPinged(uint64_t connection, const std::string& sessionId, const std::string& accountId) {
  if (auto change = liveness_.leadPinged(connection, sessionId, accountId, steadyMs())) announce({*change});
}

void RtHubCore::bye(uint64_t connection) { announce(liveness_.left(connection)); }

void RtHubCore::announce(const std::vector<HostChange>& changes) {
  for (const auto& change : changes) {
    if (hostChanged) hostChanged(change.sessionId, change.controllerAccountId);
    publish(change.sessionId, {{"type", "host.changed"}, {"controller_account_id", change.controllerAccountId}}, {});
  }
}

bool RtHubCore::publish(const std::string& sessionId, json message, RtAudience audience) {
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return false;
  if (!rtMessageType(message["type"].get<std::string>())) return false;
  // Nobody hears of a change before it is durable: inside a transaction this waits for COMMIT
  // (of the calling thread's connection). The hub's state belongs to its I/O thread: a publish
  // from a request worker is delivered there.
  db.afterCommit([self = shared_from_this(), sessionId, message = std::move(message),
                  audience = std::move(audience)]() mutable {
    boost::asio::dispatch(self->io, [self, sessionId = std::move(sessionId), message = std::move(message),
                                     audience = std::move(audience)]() mutable {
      if (!self->stopped) self->deliver(sessionId, std::move(message), audience);
    });
  });
  return true;
}

void RtHubCore::deliver(const std::string& sessionId, json message, const RtAudience& audience) {
  const std::string type = message["type"].get<std::string>();
  message["session_id"] = sessionId;
  if (rtMessageType(type)->versioned && !hasOwnCounter(type)) message["version"] = versions_.next(sessionId);
  const auto watching = registry_.inGroup(sessionId);
  if (watching.empty()) return;
  const auto frame = std::make_shared<const std::string>(message.dump(-1, ' ', false, json::error_handler_t::replace));
  for (const auto& connection : watching) {
    if (audience.accounts.empty()) {
      if (!connection->hearsClassMessage(sessionId, type)) continue;
    } else {
      if (std::find(audience.accounts.begin(), audience.accounts.end(), connection->accountId()) == audience.accounts.end()) {
        continue;
      }
      if (!audience.deviceId.empty() && connection->deviceId() != audience.deviceId) continue;
      connection->heardAboutSelf(sessionId, type);
    }
    connection->send(frame);
  }
}

void RtHubCore::startTimers() { sweep(); }

void RtHubCore::sweep() {
  if (stopped) return;
  const Millis now = steadyMs();
  announce(liveness_.expire(now));
  if (now - lastSessionCheck_ >= options.sessionCheckEvery.count()) {
    lastSessionCheck_ = now;
    checkSessions();
  }
  sweepTimer_.expires_after(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(500), options.sessionCheckEvery));
  sweepTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (auto self = weak.lock(); self && !ec) self->sweep();
  });
}

// A login session ended elsewhere (signed out, another device, locked, expired): its channels
// are told and closed, so no client goes on listening on a session that is gone.
void RtHubCore::checkSessions() {
  for (const auto& [connection, reason] : registry_.signedOut(signIn)) {
    if (reason != "EXPIRED") connection->send(json{{"type", "session.revoked"}, {"reason", text::asciiLower(reason)}});
    connection->close(CLOSE_REVOKED, sessionCloseReasonOf(true, reason));
  }
}

void RtHubCore::stop() {
  if (stopped) return;
  stopped = true;
  sweepTimer_.cancel();
  registry_.closeAll(CLOSE_GOING_AWAY, "server stopping");
}

RtHub::RtHub(asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock, RtOptions options)
    : core_(std::make_shared<RtHubCore>(io, db, signIn, clock, std::move(options))) {
  core_->startTimers();
}

RtHub::~RtHub() { stop(); }

void RtHub::accept(HttpRequest&& request, beast::tcp_stream&& stream, const Peer&) {
  acceptSocket<RtConnection>(core_, std::move(request), std::move(stream), kRtProtocol);
}

bool RtHub::publish(const std::string& sessionId, json message, RtAudience audience) {
  return core_->publish(sessionId, std::move(message), std::move(audience));
}

void RtHub::onHostChange(std::function<void(const std::string&, const std::string&)> changed) {
  core_->hostChanged = std::move(changed);
}

size_t RtHub::connectionCount() const { return core_->connectionCount(); }

void RtHub::stop() { core_->stop(); }

}  // namespace norvanta::server
