/*
 * Shared state that RtHub and its connections work on: the connection registry with the sessions
 * each connection watches, per-session message numbers, lead-teacher liveness and a sweep timer.
 * Connections report their lifecycle through opened, closed, watch, unwatch, leadPinged and bye.
 * Outgoing messages enter through publish, with the private deliver behind it.
 */
#pragma once
// The hub's shared state, seen by the hub and its connections.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>

#include "realtime/host_liveness.h"
#include "realtime/rt_hub.h"
#include "realtime/session_versions.h"
#include "sockets/connection_registry.h"

namespace norvanta::server {

class RtConnection;

// Derives from enable_shared_from_this so its own members can hand out shared_ptrs to the same
// object that RtHub holds through core_.
class RtHubCore : public std::enable_shared_from_this<RtHubCore> {
 public:
  RtHubCore(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock, RtOptions options);

  boost::asio::io_context& io;
  Database& db;
  SignInService& signIn;
  const Clock& clock;
  RtOptions options;
  bool stopped = false;

  uint64_t newConnectionId() { return registry_.newId(); }
  void opened(const std::shared_ptr<RtConnection>& connection);
  void closed(uint64_t connection);
  void watch(uint64_t connection, const std::string& sessionId);
  void unwatch(uint64_t connection, const std::string& sessionId);
  void leadPinged(uint64_t connection, const std::string& sessionId, const std::string& accountId);
  void bye(uint64_t connection);

  bool publish(const std::string& sessionId, nlohmann::json message, RtAudience audience);
  std::function<void(const std::string&, const std::string&)> hostChanged;
  size_t connectionCount() const { return registry_.size(); }
  void startTimers();
  void stop();

 private:
  void deliver(const std::string& sessionId, nlohmann::json message, const RtAudience& audience);
  void announce(const std::vector<HostChange>& changes);
  void sweep();
  void checkSessions();

  // Groups: the class sessions each connection watches.
  ConnectionRegistry<RtConnection> registry_;
  // One counter per session id, persisted in blocks through the same Database.
  SessionVersions versions_;
  HostLiveness liveness_;
  boost::asio::steady_timer sweepTimer_;
  // Clock time of the last check of login sessions, starting at 0.
  Millis lastSessionCheck_ = 0;
};

}  // namespace norvanta::server
