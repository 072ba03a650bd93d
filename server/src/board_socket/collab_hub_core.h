#pragma once
// The collaboration hub's shared state, seen by the hub and its connections.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>

#include "board_store/op_rules.h"
#include "board_store/open_boards.h"
#include "board_socket/collab_hub.h"
#include "sockets/connection_registry.h"

namespace norvanta::server {

class CollabConnection;

class CollabHubCore : public std::enable_shared_from_this<CollabHubCore> {
 public:
  CollabHubCore(boost::asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock,
                CollabOptions options);

  boost::asio::io_context& io;
  Database& db;
  SignInService& signIn;
  const Clock& clock;
  CollabOptions options;
  OpenBoards boards;  // the boards connections are on
  bool stopped = false;

  uint64_t newConnectionId() { return registry_.newId(); }
  void opened(const std::shared_ptr<CollabConnection>& connection);
  // The connection said hello on a board and hears its broadcasts from now on.
  void joined(uint64_t connection, const std::string& boardId);
  void closed(uint64_t connection);

  // A frame for every connection of a board (`except` left out; 0 = nobody).
  void fanOut(const std::string& boardId, std::shared_ptr<const std::string> frame, uint64_t except);
  // A frame for the staff of a class session: every connection of the session's boards whose
  // caller is its lead teacher or assistant (`except` left out).
  void toSessionStaff(const std::string& sessionId, std::shared_ptr<const std::string> frame, uint64_t except);
  // Committed changes of boards: boards written beside the op path are read afresh, ops fan out,
  // students leave hidden or removed tabs (4411; staff leave removed ones, 4404), and viewers of
  // a work no longer shown leave it (4410).
  void publish(const BoardChanges& changes);
  // The permission table changed: each connection hears it with its own write right.
  void permissionChanged(const std::string& boardId, const PermTable& perm, const std::string& actor);

  size_t connectionCount() const { return registry_.size(); }
  std::vector<std::shared_ptr<CollabConnection>> connectionsOf(const std::string& accountId) const;
  void startTimers();
  void stop();

 private:
  std::vector<std::shared_ptr<CollabConnection>> onBoard(const std::string& boardId);
  void tick();
  void heartbeat();
  void checkSessions();

  // Groups: the board each connection said hello on.
  ConnectionRegistry<CollabConnection> registry_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point lastSessionCheck_{};
};

}  // namespace norvanta::server
