#include "board_socket/collab_connection.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <google/protobuf/util/time_util.h>

#include "board_store/board_store.h"
#include "board_store/material_tabs.h"
#include "board_store/op_commit.h"
#include "board_socket/collab_hub_core.h"
#include "http/ws_setup.h"
#include "auth/watch_rights.h"
#include "http/ws_close_codes.h"

namespace norvanta::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Frames well above the op limit are still read, so an oversized op is answered OP_TOO_LARGE
// instead of dropping the connection (its sender would resend it after every reconnect).
constexpr std::size_t kMaxFrameBytes = 1024 * 1024;

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<const std::string> encoded(const v1::ServerFrame& frame) {
  return std::make_shared<const std::string>(frame.SerializeAsString());
}

v1::Permission permissionOf(const PermTable& perm) {
  v1::Permission out;
  for (const auto& uid : perm.writers) out.add_writers(uid);
  out.set_version(perm.version);
  out.set_writers_auto(perm.writersAuto);
  out.set_stage_uid(perm.stageUid);
  return out;
}

}  // namespace

CollabConnection::CollabConnection(beast::tcp_stream&& stream, std::shared_ptr<CollabHubCore> hub, uint64_t id)
    : ws_(std::move(stream)),
      hub_(std::move(hub)),
      id_(id),
      ops_(hub_->options.opsPerSecond),
      transient_(hub_->options.transientPerSecond),
      outbox_(ws_, hub_->options.maxQueuedFrames) {}

void CollabConnection::start(HttpRequest&& request, std::optional<SessionInfo> login, std::string tokenHash,
                             std::string surface, std::string refusal) {
  if (login) login_ = std::move(*login);
  tokenHash_ = std::move(tokenHash);
  surface_ = std::move(surface);
  // Peers that still answer WebSocket pings stay; a vanished one is dropped after the timeout.
  setUpServerSocket(ws_, {std::string(kCollabProtocol), hub_->options.idleTimeout, true, kMaxFrameBytes, true});
  auto shared = std::make_shared<HttpRequest>(std::move(request));
  ws_.async_accept(*shared, [self = shared_from_this(), shared, refusal = std::move(refusal)](beast::error_code ec) {
    if (ec) return;
    if (self->hub_->stopped) return self->close(CLOSE_GOING_AWAY, "server stopping");
    self->open_ = true;
    self->hub_->opened(self);
    if (!refusal.empty()) return self->close(CLOSE_REVOKED, refusal);
    self->read();
  });
}

void CollabConnection::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->ended();
    try {
      if (!self->outbox_.closing()) self->onFrame(beast::buffers_to_string(self->buffer_.data()));
    } catch (const std::exception&) {
      // The store failed: nothing half-done was kept; the client reconnects and goes on.
      self->close(CLOSE_TRY_AGAIN, "STORE_FAILED");
    }
    self->buffer_.consume(self->buffer_.size());
    self->read();
  });
}

void CollabConnection::onFrame(const std::string& bytes) {
  v1::ClientFrame frame;
  // An unparsable frame is dropped; the connection stays up.
  if (!frame.ParseFromString(bytes)) return;
  if (!ready_) {
    if (frame.kind_case() != v1::ClientFrame::kHello) return close(CLOSE_PROTOCOL, "hello first");
    return onHello(frame.hello());
  }
  v1::ServerFrame out;
  switch (frame.kind_case()) {
    case v1::ClientFrame::kOp: return onOp(frame.op());
    case v1::ClientFrame::kPing:
      out.mutable_pong();
      return send(out);
    case v1::ClientFrame::kHello: return;  // one hello per connection
    case v1::ClientFrame::kStrokeProgress: *out.mutable_stroke_progress() = frame.stroke_progress(); break;
    case v1::ClientFrame::kViewProgress: *out.mutable_view_progress() = frame.view_progress(); break;
    case v1::ClientFrame::kLaser: *out.mutable_laser() = frame.laser(); break;
    case v1::ClientFrame::kSpotlight: *out.mutable_spotlight() = frame.spotlight(); break;
    case v1::ClientFrame::kPointer: *out.mutable_pointer() = frame.pointer(); break;
    case v1::ClientFrame::kTextDraft: *out.mutable_text_draft() = frame.text_draft(); break;
    case v1::ClientFrame::kPlaybackHealth: *out.mutable_playback_health() = frame.playback_health(); break;
    default: return;  // a kind this server does not know
  }
  onTransient(std::move(out), bytes.size());
}

void CollabConnection::onHello(const v1::Hello& hello) {
  if (hello.proto_version() != kProtoVersion) return close(CLOSE_PROTOCOL, "unknown proto_version");
  auto& db = hub_->db;
  const Millis now = hub_->clock.now();
  v1::ServerFrame frame;
  auto* ok = frame.mutable_hello_ok();
  ok->set_proto_version(kProtoVersion);
  *ok->mutable_server_now() = google::protobuf::util::TimeUtil::MillisecondsToTimestamp(now);

  if (hello.board_id().empty()) {
    // A session watch follows students' workspaces, which only staff may do; this server keeps
    // no workspaces, so staff get an empty watch.
    if (hello.watch_session_id().empty() || !watchRoleOf(db, login_, hello.watch_session_id())) {
      return close(CLOSE_NOT_ALLOWED, "NOT_ALLOWED");
    }
    role_ = BoardRole::Staff;
    ok->set_is_teacher(true);
    ready_ = true;
    flushOnly_ = true;  // hears nothing of any board
    return send(frame);
  }

  const auto board = loadBoard(db, hello.board_id(), now);
  const auto role = board ? boardRoleOf(db, login_, *board) : std::nullopt;
  if (!role) return close(CLOSE_BOARD_NOT_FOUND, "BOARD_NOT_FOUND");
  role_ = *role;
  boardId_ = board->id;
  sessionId_ = board->sessionId;
  flushOnly_ = hello.flush_only();
  if (hello.client_ms() != 0) clockOffsetMs_ = now - static_cast<int64_t>(hello.client_ms());
  late_ = hello.offline_ms() >= LATE_FLUSH_OFFLINE_MS;
  helloAtMs_ = now;

  ok->set_head_seq(board->headSeq);
  *ok->mutable_perm() = permissionOf(board->perm);
  bool canWriteNow = canWrite(board->perm);
  // On a tab a student writes by the class board's leave while the tab is on its stage.
  if (board->isTab() && role_ == BoardRole::Student) {
    const auto write = readTabWrite(db, *board, 0, now);
    canWriteNow = write && mayWriteOnTab(*write, login_.accountId);
  }
  ok->set_can_write(canWriteNow && !board->closedAt);
  ok->set_is_teacher(role_ == BoardRole::Staff);
  ok->set_current_page_id(board->currentPageId);
  ok->set_closed(board->closedAt.has_value());
  ok->set_hidden(!board->visible);
  ok->set_view_locked(board->followTeacher);
  ok->set_flush_only(flushOnly_);
  if (board->parentBoardId) ok->set_parent_board_id(*board->parentBoardId);
  if (isClassBoard(*board)) {
    if (board->stage && !board->closedAt) *ok->mutable_stage() = *board->stage;
    if (board->showcase) *ok->mutable_showcase() = *board->showcase;
    for (auto& playback : playbacksOf(db, board->id)) *ok->add_playbacks() = std::move(playback);
  }
  ready_ = true;
  send(frame);
  if (!flushOnly_) hub_->joined(id_, boardId_);
}

void CollabConnection::onOp(const v1::Op& op) {
  if (!ops_.take(steadyMs())) return close(CLOSE_POLICY, "RATE_LIMIT");
  // A failing store throws out of here with nothing committed (see read()); the client resends
  // after reconnecting.
  OpOutcome outcome =
      submitOp(hub_->db, hub_->clock, hub_->boards, {boardId_, login_.accountId, role_, clockOffsetMs_, late_, helloAtMs_}, op);
  v1::ServerFrame answer;
  if (outcome.reject) {
    outcome.reject->set_n(rejects_.refused(op, outcome.reject->reason()));
    *answer.mutable_reject() = std::move(*outcome.reject);
  } else {
    rejects_.accepted();
    *answer.mutable_ack() = std::move(*outcome.ack);
  }
  send(answer);
  if (outcome.broadcast) {
    if (outcome.broadcast->op().has_add_object()) live_.erase(outcome.broadcast->op().add_object().object().id());
    v1::ServerFrame broadcast;
    *broadcast.mutable_op_broadcast() = std::move(*outcome.broadcast);
    // The sender hears its own op too (after its Ack), unless it is a flush-only connection.
    hub_->fanOut(boardId_, encoded(broadcast), 0);
  }
  if (outcome.permChanged) hub_->permissionChanged(boardId_, *outcome.permChanged, login_.accountId);
  // A tab shown or hidden: its parent hears it, and its students leave a hidden one.
  BoardChanges changes;
  if (outcome.tabVisible) {
    const Millis now = hub_->clock.now();
    if (const auto tab = loadBoard(hub_->db, boardId_, now))
      changes = tabVisibilityChanged(hub_->db, *tab, *outcome.tabVisible, login_.accountId, now);
  }
  if (outcome.endedShowcase) changes.endedShowcase = std::move(outcome.endedShowcase);
  if (!changes.empty()) hub_->publish(changes);
}

void CollabConnection::onTransient(v1::ServerFrame frame, size_t bytes) {
  if (flushOnly_ || bytes > kTransientMaxBytes) return;
  const auto open = hub_->boards.get(hub_->db, boardId_, hub_->clock.now());
  if (!open || open->closedAtNow(hub_->clock.now())) return;
  const BoardRecord* board = &open->board;
  const std::string& uid = login_.accountId;
  bool sessionStaff = false;
  switch (frame.kind_case()) {
    case v1::ServerFrame::kViewProgress:
    case v1::ServerFrame::kPointer:
      if (role_ != BoardRole::Staff) return;
      break;
    case v1::ServerFrame::kPlaybackHealth: {
      // Students report their players to the session's staff, at most one frame per 2 s.
      const int64_t now = steadyMs();
      if (now - lastHealthMs_ < kHealthEveryMs) return;
      lastHealthMs_ = now;
      sessionStaff = true;
      break;
    }
    default:
      if (!canWrite(board->perm)) return;
  }
  if (!transient_.take(steadyMs())) return;
  switch (frame.kind_case()) {
    case v1::ServerFrame::kStrokeProgress: frame.mutable_stroke_progress()->set_uid(uid); break;
    case v1::ServerFrame::kViewProgress: frame.mutable_view_progress()->set_uid(uid); break;
    case v1::ServerFrame::kLaser: frame.mutable_laser()->set_uid(uid); break;
    case v1::ServerFrame::kSpotlight: frame.mutable_spotlight()->set_uid(uid); break;
    case v1::ServerFrame::kPointer: frame.mutable_pointer()->set_uid(uid); break;
    case v1::ServerFrame::kTextDraft: frame.mutable_text_draft()->set_uid(uid); break;
    case v1::ServerFrame::kPlaybackHealth: frame.mutable_playback_health()->set_uid(uid); break;
    default: return;
  }
  trackLive(frame);
  // A student's player may be on any board of the session (a media tab, the class board): its
  // health goes to the staff of the whole session.
  if (sessionStaff) return hub_->toSessionStaff(sessionId_, encoded(frame), id_);
  hub_->fanOut(boardId_, encoded(frame), id_);
}

void CollabConnection::trackLive(const v1::ServerFrame& frame) {
  if (frame.has_stroke_progress()) {
    const auto& p = frame.stroke_progress();
    if (p.end()) live_.erase(p.stroke_id());
    else if (!p.stroke_id().empty()) live_.insert(p.stroke_id());
  } else if (frame.has_text_draft()) {
    const auto& d = frame.text_draft();
    if (d.end()) live_.erase(d.id());
    else if (!d.id().empty()) live_.insert(d.id());
  }
}

void CollabConnection::cancelLive() {
  for (const auto& id : live_) {
    v1::ServerFrame cancel;
    cancel.mutable_stroke_cancel()->set_stroke_id(id);
    hub_->fanOut(boardId_, encoded(cancel), id_);
  }
  live_.clear();
}

void CollabConnection::permissionChanged(const PermTable& perm) {
  if (!canWrite(perm)) cancelLive();
}

void CollabConnection::send(const v1::ServerFrame& frame) { send(encoded(frame)); }

void CollabConnection::send(std::shared_ptr<const std::string> frame) {
  // A reader this far behind starts afresh: it reconnects and catches up over HTTP.
  if (!outbox_.push(std::move(frame), shared_from_this())) close(CLOSE_TRY_AGAIN, "SEND_QUEUE_FULL");
}

// Frames already queued go out first, then the Close frame, then the WebSocket close.
void CollabConnection::close(unsigned short code, const std::string& reason) {
  if (outbox_.closing()) return;
  if (open_) {
    v1::ServerFrame frame;
    frame.mutable_close()->set_code(code);
    frame.mutable_close()->set_reason(reason);
    outbox_.push(encoded(frame), shared_from_this());
  }
  outbox_.close(code, reason, shared_from_this(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->ended();
  });
}

void CollabConnection::ended() {
  if (!open_) return;
  open_ = false;
  if (!boardId_.empty() && !hub_->stopped) cancelLive();
  hub_->closed(id_);
}

}  // namespace norvanta::server
