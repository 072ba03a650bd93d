/*
 * Routes board collaboration traffic between connections and the board cache. CollabHubCore keeps
 * a registry that groups connections by the board they said hello on, and delivers shared,
 * pre-serialized frames to the listening members of a group. Changes committed beside the socket
 * enter through CollabHub::publish, which drops the cached boards at once and then dispatches the
 * fan-out and the closes onto the core's I/O context. A self-rearming timer sends a heartbeat for
 * each board with connections and, less often, closes sockets whose login session ended. The
 * `stopped` flag, set once by stop, is checked by tick, dropStudent and publish before they do any
 * work.
 */
#include "board_socket/collab_hub.h"

#include <boost/asio/dispatch.hpp>

#include "board_store/board_store.h"
#include "board_socket/collab_connection.h"
#include "board_socket/collab_hub_core.h"
#include "sockets/socket_accept.h"
#include "http/ws_close_codes.h"

namespace norvanta::server {

namespace asio = boost::asio;
namespace beast = boost::beast;

CollabHubCore::CollabHubCore(asio::io_context& ioContext, Database& database, SignInService& signInService,
                             const Clock& serverClock, CollabOptions collabOptions)
    : io(ioContext),
      db(database),
      signIn(signInService),
      clock(serverClock),
      options(std::move(collabOptions)),
      timer_(ioContext) {}

// The registry holds the connection from now on, but it joins no board group until joined is
// called after its hello.
void CollabHubCore::opened(const std::shared_ptr<CollabConnection>& connection) {
  registry_.add(connection->id(), connection);
}

void CollabHubCore::joined(uint64_t connection, const std::string& boardId) { registry_.join(connection, boardId); }

// The registry reports the groups this removal left empty, and only those boards are evicted from
// the cache.
void CollabHubCore::closed(uint64_t connection) {
  // A board nobody is on any more is let go from memory.
  for (const auto& boardId : registry_.remove(connection).emptied) boards.drop(boardId);
}

// Only connections that listen are returned, so a connection before its hello answer or a
// flush-only one gets no broadcasts or heartbeats. The returned shared pointers keep each
// connection alive while the caller sends to it.
std::vector<std::shared_ptr<CollabConnection>> CollabHubCore::onBoard(const std::string& boardId) {
  std::vector<std::shared_ptr<CollabConnection>> out;
  for (auto& connection : registry_.inGroup(boardId)) {
    if (connection->listens()) out.push_back(std::move(connection));
  }
  return out;
}

// With `except` 0 every listening connection receives the frame; all of them share the one
// serialized buffer.
void CollabHubCore::fanOut(const std::string& boardId, std::shared_ptr<const std::string> frame, uint64_t except) {
  for (const auto& connection : onBoard(boardId)) {
    if (connection->id() != except) connection->send(frame);
  }
}

void CollabHubCore::toSessionStaff(const std::string& sessionId, std::shared_ptr<const std::string> frame,
                                   uint64_t except) {
  // Every board group is walked, because a session's staff may be on any of its boards; recipients
  // are gathered before any send.
  std::vector<std::shared_ptr<CollabConnection>> staff;
  for (const auto& boardId : registry_.groups()) {
    for (auto& connection : onBoard(boardId)) {
      // A connection is staff when its caller leads or assists its board's session.
      if (connection->id() != except && connection->isStaff() && connection->sessionId() == sessionId)
        staff.push_back(std::move(connection));
    }
  }
  for (const auto& connection : staff) connection->send(frame);
}

void CollabHubCore::publish(const BoardChanges& changes) {
  for (const auto& published : changes.ops) {
    // The board is dropped again on the hub's thread, so the cache is re-read after this change
    // even if it was loaded again since CollabHub::publish dropped it.
    boards.drop(published.boardId);
    v1::ServerFrame frame;
    *frame.mutable_op_broadcast() = published.broadcast;
    fanOut(published.boardId, std::make_shared<const std::string>(frame.SerializeAsString()), 0);
  }
  // Students on a hidden tab are closed as hidden; staff stay, since they may read hidden tabs.
  for (const auto& tabId : changes.hiddenTabs) {
    for (const auto& connection : registry_.inGroup(tabId))
      if (!connection->isStaff()) connection->close(CLOSE_TAB_HIDDEN, "TAB_HIDDEN");
  }
  // A removed tab is evicted and nobody stays on it: staff are told it is not found, students that
  // it is hidden.
  for (const auto& tabId : changes.removedTabs) {
    boards.drop(tabId);
    for (const auto& connection : registry_.inGroup(tabId)) {
      if (connection->isStaff()) connection->close(CLOSE_BOARD_NOT_FOUND, "BOARD_NOT_FOUND");
      else connection->close(CLOSE_TAB_HIDDEN, "TAB_HIDDEN");
    }
  }
  if (const auto& ended = changes.endedShowcase) {
    // The owner keeps their own work; staff keep every board.
    for (const auto& connection : registry_.inGroup(ended->workspaceId)) {
      if (!connection->isStaff() && connection->accountId() != ended->ownerId)
        connection->close(CLOSE_SHOWCASE_ENDED, "SHOWCASE_ENDED");
    }
  }
}

// One frame is built and only can_write is reset for each connection, so correctness relies on
// send taking the frame's bytes before the next iteration changes the flag.
void CollabHubCore::permissionChanged(const std::string& boardId, const PermTable& perm, const std::string& actor) {
  v1::ServerFrame frame;
  auto* changed = frame.mutable_perm_changed();
  auto* table = changed->mutable_perm();
  for (const auto& uid : perm.writers) table->add_writers(uid);
  table->set_version(perm.version);
  table->set_writers_auto(perm.writersAuto);
  table->set_stage_uid(perm.stageUid);
  table->set_actor_uid(actor);
  for (const auto& connection : onBoard(boardId)) {
    changed->set_can_write(connection->canWrite(perm));
    connection->send(frame);
    // Called after the frame is sent, so the connection hears the new table before any live
    // drawing it loses is withdrawn.
    connection->permissionChanged(perm);
  }
}

std::vector<std::shared_ptr<CollabConnection>> CollabHubCore::connectionsOf(const std::string& accountId) const {
  std::vector<std::shared_ptr<CollabConnection>> out;
  for (auto& connection : registry_.all()) {
    if (connection->accountId() == accountId) out.push_back(std::move(connection));
  }
  return out;
}

void CollabHubCore::startTimers() { tick(); }

// Each tick re-arms the timer even after a failed round. The handler holds only a weak pointer, so
// a destroyed core stops ticking, and a cancelled wait (from stop) ends the loop. With the
// defaults (1 s heartbeat, 5 s check) sessions are checked about every fifth tick;
// lastSessionCheck_ starts at the clock's epoch, so the first tick checks too.
void CollabHubCore::tick() {
  if (stopped) return;
  try {
    heartbeat();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSessionCheck_ >= options.sessionCheckEvery) {
      lastSessionCheck_ = now;
      checkSessions();
    }
  } catch (const std::exception&) {
    // A store that cannot be read now skips this round; the next one tries again.
  }
  timer_.expires_after(options.heartbeatEvery);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (auto self = weak.lock(); self && !ec) self->tick();
  });
}

// Every connection hears where its board's log stands, so a missed broadcast is noticed within
// a second.
void CollabHubCore::heartbeat() {
  for (const auto& boardId : registry_.groups()) {
    // A board that can no longer be loaded gets no heartbeat this round.
    const auto open = boards.get(db, boardId, clock.now());
    if (!open) continue;
    const BoardRecord* board = &open->board;
    v1::ServerFrame frame;
    auto* beat = frame.mutable_heartbeat();
    beat->set_head_seq(board->headSeq);
    beat->set_perm_version(board->perm.version);
    // The math family is only set when the board has one, leaving the field at its default
    // otherwise.
    if (board->mathFamily) beat->set_math_family(static_cast<v1::SubjectFamily>(*board->mathFamily));
    fanOut(boardId, std::make_shared<const std::string>(frame.SerializeAsString()), 0);
  }
}

// A login session that ended elsewhere (signed out, replaced, expired) closes its sockets.
void CollabHubCore::checkSessions() {
  for (const auto& [connection, reason] : registry_.signedOut(signIn))
    connection->close(CLOSE_REVOKED, sessionCloseReasonOf(true, reason));
}

// Calling stop more than once does nothing after the first call.
void CollabHubCore::stop() {
  if (stopped) return;
  stopped = true;
  timer_.cancel();
  registry_.closeAll(CLOSE_GOING_AWAY, "server stopping");
}

CollabHub::CollabHub(asio::io_context& io, Database& db, SignInService& signIn, const Clock& clock, CollabOptions options)
    : core_(std::make_shared<CollabHubCore>(io, db, signIn, clock, std::move(options))) {
  // The first tick runs inside the constructor; make_shared has already given the core an owner,
  // which weak_from_this in tick needs.
  core_->startTimers();
}

CollabHub::~CollabHub() { stop(); }

void CollabHub::accept(HttpRequest&& request, beast::tcp_stream&& stream, const Peer&) {
  acceptSocket<CollabConnection>(core_, std::move(request), std::move(stream), kCollabProtocol);
}

void CollabHub::dropStudent(const std::string& sessionId, const std::string& accountId) {
  // asio::dispatch runs the lambda inline when called on a thread running the io_context,
  // otherwise it is queued there; the ids are copied into it because the caller's strings may be
  // gone by then.
  asio::dispatch(core_->io, [core = core_, sessionId, accountId] {
    if (core->stopped) return;
    for (const auto& connection : core->connectionsOf(accountId)) {
      if (!connection->isStaff() && connection->sessionId() == sessionId) connection->close(CLOSE_BOARD_NOT_FOUND, "BOARD_NOT_FOUND");
    }
  });
}

void CollabHub::publish(BoardChanges changes) {
  // An empty change set schedules nothing.
  if (changes.empty()) return;
  // Read afresh at once: an op arriving before the fan-out runs must not be checked against the
  // boards as they were.
  for (const auto& published : changes.ops) core_->boards.drop(published.boardId);
  asio::dispatch(core_->io, [core = core_, changes = std::move(changes)] {
    if (!core->stopped) core->publish(changes);
  });
}

size_t CollabHub::connectionCount() const { return core_->connectionCount(); }

OpenBoards& CollabHub::openBoards() { return core_->boards; }

void CollabHub::stop() { core_->stop(); }

}  // namespace norvanta::server
