/*
 * Turns an op a client sent into a committed entry in its board's log. submitOp refuses empty op
 * ids, oversized ops and closed boards, and answers repeated ids with their stored Ack. It then
 * gathers what the checks need through readsFor and runs checkOp. planOp rewrites an accepted op
 * into its canonical form and a BoardDelta for the next seq. The delta and the op row with its Ack
 * are written in one transaction, and only after the commit is the delta applied to the OpenBoard
 * in memory. The caller gets the Ack, the broadcast and side effects such as a tab's changed
 * visibility, a new permission table or an ended showcase.
 */
#include "board_store/op_commit.h"

#include <google/protobuf/util/time_util.h>

#include <algorithm>
#include <set>

#include "board_store/board_store.h"

namespace norvanta::server {

namespace {

using Kind = v1::Op::KindCase;

// Each refusal covers a single op (n = 1) and carries its op id, so the client can match it.
OpOutcome rejected(const v1::Op& op, v1::RejectReason reason) {
  OpOutcome out;
  v1::Reject reject;
  reject.set_op_id(op.op_id());
  reject.set_reason(reason);
  reject.set_n(1);
  out.reject = std::move(reject);
  return out;
}

// Replays the Ack stored with the earlier commit; a missing or unreadable row answers nothing,
// which submitOp turns into a rejection.
std::optional<v1::Ack> storedAck(const Database& db, const std::string& boardId, const std::string& opId) {
  auto row = db.prepare("SELECT ack FROM board_ops WHERE board_id = ?1 AND op_id = ?2");
  row.bindAll({boardId, opId});
  if (!row.step()) return std::nullopt;
  v1::Ack ack;
  if (!ack.ParseFromString(row.blob(0))) return std::nullopt;
  return ack;
}

// What the checks and the commit of `op` read besides the open board.
OpReads readsFor(Database& db, OpenBoard& open, const OpSubmitter& sender, const v1::Op& op, const std::string& pageId,
                 Millis now) {
  OpReads reads;
  const bool studentProps = sender.role != BoardRole::Staff && (op.has_add_object() || op.has_set_props());
  // Page state is loaded only for a student's props change, to compare staff-only props, or for a
  // clear, to keep the removed objects for a restore. It is loaded only when the page is live.
  if ((studentProps || op.has_clear_page()) && open.livePage(pageId)) reads.page = &open.pageState(db, pageId);
  if (open.board.isTab() && sender.role != BoardRole::Staff && senderOf(op.kind_case()) == OpSender::Writer)
    reads.tabWrite = readTabWrite(db, open.board, op.stage_base_seq(), now);
  if (op.has_set_stage_source()) {
    const auto& source = op.set_stage_source();
    // A stage source that names this board itself needs no tab read.
    if (source.has_board_id() && source.board_id() != open.board.id) reads.tab = readTab(db, source.board_id());
    if (source.has_share_id()) reads.share = readShare(db, source.share_id());
    // The tab now on stage is read so that planOp can pause its playback when the stage moves
    // away.
    if (const auto live = liveTabOf(open.board); !live.empty()) reads.leaving = readTab(db, live);
  }
  if (op.has_set_playback() && !op.set_playback().board_id().empty()) reads.tab = readTab(db, op.set_playback().board_id());
  if (op.has_set_showcase() && !op.set_showcase().workspace_id().empty())
    reads.workspace = readWorkspace(db, op.set_showcase().workspace_id(), op.set_showcase().page_id());
  if (op.has_add_page() && op.add_page().has_link()) {
    const auto& link = op.add_page().link();
    // A link to a board that does not load leaves reads.link empty. A board found without the page
    // leaves pageIdx empty. checkOp refuses both.
    if (const auto tab = loadBoard(db, link.board_id(), now)) {
      LinkedPage linked{tab->sessionId, std::nullopt};
      if (const auto page = pageOf(db, tab->id, link.page_id())) linked.pageIdx = page->idx;
      reads.link = std::move(linked);
    }
  }
  return reads;
}

// Live objects of a page a clear takes away, by its scope, in id order.
std::vector<std::string> clearedObjects(const OpenBoard& open, const std::string& pageId, const v1::ClearPage& clear) {
  const int scope = clear.scope();
  const std::set<std::string> authors(clear.authors().begin(), clear.authors().end());
  std::vector<std::string> out;
  for (const auto& [id, object] : open.objects) {
    if (object.pageId != pageId || object.deletedSeq != 0) continue;
    // STUDENTS takes objects whose authors are not staff, AUTHORS takes objects whose uid is
    // listed, and any other scope takes every live object on the page.
    const bool goes = scope == v1::CLEAR_SCOPE_STUDENTS  ? !open.isStaff(object.uid)
                      : scope == v1::CLEAR_SCOPE_AUTHORS ? authors.count(object.uid) > 0
                                                         : true;
    if (goes) out.push_back(id);
  }
  // Sorted so that the list written into the canonical op and into the delta is in id order.
  std::sort(out.begin(), out.end());
  return out;
}

// The canonical form of an accepted op at `seq` (written into `op`) and what it changes.
BoardDelta planOp(const OpenBoard& open, const OpSubmitter& sender, v1::Op& op, const std::string& pageId, uint64_t seq,
                  Millis now, const OpReads& reads, OpOutcome& out) {
  BoardDelta delta;
  delta.seq = seq;
  delta.opId = op.op_id();
  const BoardRecord& board = open.board;
  switch (op.kind_case()) {
    case Kind::kAddObject: {
      auto* object = op.mutable_add_object()->mutable_object();
      // A student always owns what they add; staff may name the student they write for.
      if (sender.role != BoardRole::Staff) object->clear_uid();
      // A z key that another object on the page already holds gets a suffix from zKeyWithSuffix
      // with this op's seq; the rewritten key goes into the op and the delta.
      if (open.zKeyTaken(pageId, object->z_key(), object->id())) object->set_z_key(zKeyWithSuffix(object->z_key(), seq));
      // The owner is the uid that staff named, otherwise the sender.
      delta.added = BoardDelta::Added{object->id(), object->uid().empty() ? sender.uid : object->uid(), object->z_key()};
      break;
    }
    case Kind::kDelete:
      delta.deleted.push_back(op.delete_().id());
      break;
    case Kind::kReorder: {
      auto* reorder = op.mutable_reorder();
      if (open.zKeyTaken(pageId, reorder->z_key(), reorder->id())) reorder->set_z_key(zKeyWithSuffix(reorder->z_key(), seq));
      delta.reordered = {reorder->id(), reorder->z_key()};
      break;
    }
    case Kind::kTransformObjects: {
      // An id listed twice is moved once: every client hears it listed once.
      auto* transform = op.mutable_transform_objects();
      const auto ids = distinctIds(transform->ids());
      // The ids are rewritten only when duplicates exist, so an op without them stays
      // byte-identical and gets no canonical form in its Ack. For example, [a, b, a] gives two
      // distinct ids against three listed and becomes [a, b].
      if (static_cast<int>(ids.size()) != transform->ids_size()) {
        transform->clear_ids();
        for (const auto& id : ids) transform->add_ids(id);
      }
      break;
    }
    case Kind::kClearPage: {
      auto* clear = op.mutable_clear_page();
      clear->set_page_id(pageId);
      const auto removed = clearedObjects(open, pageId, *clear);
      // The removed objects as they were, for a restore within its window.
      ClearEntry entry{pageId, now, 0, {}};
      // The removed objects are kept only when readsFor loaded the page, which it does for a clear
      // on a live page.
      if (reads.page) {
        for (const auto& id : removed)
          if (const auto it = reads.page->objects.find(id); it != reads.page->objects.end()) entry.removed.push_back(it->second);
      }
      // The client's list is replaced by the server's, so every client removes exactly the same
      // objects.
      clear->clear_object_ids();
      for (const auto& id : removed) clear->add_object_ids(id);
      delta.deleted = removed;
      delta.clear = std::move(entry);
      // Only a whole-page scope marks the page as cleared.
      delta.pageCleared = clear->scope() == v1::CLEAR_SCOPE_ALL || clear->scope() == v1::CLEAR_SCOPE_UNSPECIFIED;
      break;
    }
    case Kind::kRestore:
      delta.restoredClear = op.restore().clear_seq();
      // The restore brings back only objects that are still cleared; checkOp has already refused
      // an empty list.
      delta.restored = open.stillCleared(op.restore().clear_seq());
      break;
    case Kind::kAddPage: {
      auto* add = op.mutable_add_page();
      add->set_page_id(pageId);
      PageRecord page;
      page.id = pageId;
      // The index is clamped to the live page count: idx 9 on a board with 3 live pages becomes 3,
      // appended at the end. It is written back so every client inserts the page at the same
      // place.
      page.idx = std::min<int64_t>(add->idx(), static_cast<int64_t>(open.livePageCount()));
      add->set_idx(static_cast<uint32_t>(page.idx));
      if (add->has_link()) {
        page.linkBoardId = add->link().board_id();
        page.linkPageId = add->link().page_id();
        // The source index is the linked page's position plus one: page idx 0 gives 1, and 0 means
        // unknown.
        page.linkSourceIdx = reads.link && reads.link->pageIdx ? *reads.link->pageIdx + 1 : 0;
        add->mutable_link()->set_source_idx(static_cast<uint32_t>(*page.linkSourceIdx));
      }
      // An unspecified background is stored as plain.
      page.background = add->background() == v1::PAGE_BACKGROUND_UNSPECIFIED ? v1::PAGE_BACKGROUND_PLAIN : add->background();
      if (!add->title().empty()) page.title = add->title();
      page.assigned = add->assigned();
      delta.pageAdded = std::move(page);
      break;
    }
    case Kind::kDeletePage:
      op.mutable_delete_page()->set_page_id(pageId);
      delta.pageDeleted = true;
      // The class moves to the page every client puts in the deleted one's place, so that
      // students write where their boards stand.
      if (pageId == board.currentPageId) {
        // With no neighbour, the current page stays as it is.
        if (auto next = open.neighbourOf(pageId); !next.empty()) delta.currentPageId = std::move(next);
      }
      break;
    case Kind::kSetPageBackground:
      delta.background = static_cast<int>(op.set_page_background().background());
      break;
    case Kind::kSetCurrentPage:
      delta.currentPageId = op.set_current_page().page_id();
      break;
    case Kind::kSetBoardVisible:
      delta.visible = op.set_board_visible().visible();
      // Reported only when a tab's visibility actually flips; setting the current value again
      // leaves out.tabVisible empty.
      if (board.isTab() && board.visible != *delta.visible) out.tabVisible = *delta.visible;
      break;
    case Kind::kSetStageSource: {
      auto* set = op.mutable_set_stage_source();
      v1::StageSource stage;
      if (set->has_share_id()) {
        // The sharer and the screen board come from the stored share and overwrite what the client
        // sent; the stage then shows the screen board.
        set->set_share_uid(reads.share->sharerId);
        set->set_screen_board_id(reads.share->screenBoardId);
        stage.set_board_id(reads.share->screenBoardId);
        stage.set_share_id(reads.share->id);
        stage.set_share_uid(reads.share->sharerId);
      } else {
        stage.set_board_id(set->board_id());
      }
      stage.set_by_uid(sender.uid);
      stage.set_seq(seq);
      // A playing tab the class leaves pauses where it stands.
      if (reads.leaving && reads.leaving->id != stage.board_id()) delta.playback = pausedWhenLeft(reads.leaving->playback, now, seq);
      delta.stage = std::move(stage);
      break;
    }
    case Kind::kSetStageFrame: {
      // A frame change keeps the rest of the current stage; with no stage yet, the stage shows
      // this board.
      v1::StageSource stage = board.stage.value_or(v1::StageSource());
      if (stage.board_id().empty()) stage.set_board_id(board.id);
      *stage.mutable_frame() = op.set_stage_frame().frame();
      delta.stage = std::move(stage);
      break;
    }
    case Kind::kSetPlayback: {
      auto* set = op.mutable_set_playback();
      *set->mutable_at() = google::protobuf::util::TimeUtil::MillisecondsToTimestamp(now);
      v1::TabPlayback playback;
      playback.set_board_id(set->board_id());
      playback.set_state(set->state());
      playback.set_position_ms(set->position_ms());
      *playback.mutable_at() = set->at();
      playback.set_seq(seq);
      delta.playback = std::move(playback);
      break;
    }
    case Kind::kSetShowcase: {
      auto* set = op.mutable_set_showcase();
      std::optional<v1::Showcase> shown;
      if (!set->workspace_id().empty()) {
        // The page and the owner come from the stored workspace, not from the client.
        set->set_page_id(reads.workspace->pageId);
        set->set_owner_uid(reads.workspace->ownerId);
        v1::Showcase showcase;
        showcase.set_workspace_id(set->workspace_id());
        showcase.set_page_id(set->page_id());
        showcase.set_owner_uid(set->owner_uid());
        showcase.set_show_name(set->show_name());
        showcase.set_owner_locked(set->owner_locked());
        showcase.set_by_uid(sender.uid);
        shown = std::move(showcase);
      }
      // Viewers of a work no longer shown leave it.
      if (board.showcase && !board.showcase->workspace_id().empty() &&
          (!shown || shown->workspace_id() != board.showcase->workspace_id())) {
        // The showcase ends only when another workspace replaces it or nothing is shown; showing
        // the same workspace again does not end it.
        out.endedShowcase = BoardChanges::EndedShowcase{board.showcase->workspace_id(), board.showcase->owner_uid()};
      }
      delta.showcase = std::move(shown);
      break;
    }
    case Kind::kSetViewLock:
      delta.followTeacher = op.set_view_lock().locked();
      break;
    case Kind::kSetBoardOptions: {
      const auto& o = op.set_board_options();
      if (o.has_show_authors()) delta.showAuthors = o.show_authors();
      if (o.has_spotlight_sound()) delta.spotlightSound = o.spotlight_sound();
      if (o.has_read_aloud()) delta.readAloud = o.read_aloud();
      if (o.has_math_family())
        delta.mathFamily = o.math_family() == 0 ? std::optional<int>() : std::optional<int>(o.math_family());
      break;
    }
    case Kind::kSetPermission: {
      auto* set = op.mutable_set_permission();
      // The op is rewritten to carry the full resulting writer list, with no mode, add or remove,
      // so clients apply an absolute table instead of recomputing the change.
      const PermTable next = permissionAfter(board.perm, *set);
      set->set_mode(v1::PERMISSION_MODE_UNSPECIFIED);
      set->clear_writers();
      for (const auto& uid : next.writers) set->add_writers(uid);
      set->set_writers_auto(next.writersAuto);
      set->clear_add();
      set->clear_remove();
      delta.perm = next;
      out.permChanged = next;
      break;
    }
    default:
      break;
  }
  // Board-level ops travel without a page.
  if (scopeOf(op.kind_case()) == OpScope::Board) {
    // Page ops carry the page id the server resolved, even when the client named it some other
    // way.
    op.clear_page_id();
  } else {
    op.set_page_id(pageId);
    delta.pageId = pageId;
  }
  return delta;
}

}  // namespace

void writeOpRow(Database& db, const std::string& boardId, uint64_t seq, const v1::Op& op, const std::string& uid,
                Millis now, bool late, const v1::Ack& ack) {
  // Must run inside a transaction together with writeDelta; submitOp does so, and head_seq moves
  // to this seq along with the row.
  db.prepare(
        "INSERT INTO board_ops (board_id, seq, op_id, uid, page_id, op, server_ts, late, ack) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
      .bindAll({boardId, static_cast<int64_t>(seq), op.op_id(), uid, op.page_id()})
      .bindBlob(6, op.SerializeAsString())
      .bind(7, int64_t{now})
      .bind(8, int64_t{late})
      .bindBlob(9, ack.SerializeAsString())
      .run();
  db.prepare("UPDATE boards SET head_seq = ?1 WHERE id = ?2").bindAll({static_cast<int64_t>(seq), boardId}).run();
}

OpOutcome submitOp(Database& db, const Clock& clock, OpenBoards& boards, const OpSubmitter& sender, const v1::Op& sent) {
  // Idempotency keys on the op id, so an op without one is refused before anything else.
  if (sent.op_id().empty()) return rejected(sent, v1::REJECT_REASON_UNSPECIFIED);
  const Millis now = clock.now();
  const auto open = boards.get(db, sender.boardId, now);
  if (!open) return rejected(sent, v1::REJECT_REASON_UNKNOWN_PAGE);
  // A repeated op id: the original answer, nothing stored or broadcast again.
  if (open->committedOps.contains(sent.op_id())) {
    OpOutcome out;
    out.ack = storedAck(db, sender.boardId, sent.op_id());
    if (!out.ack) return rejected(sent, v1::REJECT_REASON_UNSPECIFIED);
    return out;
  }
  if (sent.ByteSizeLong() > OP_MAX_BYTES) return rejected(sent, v1::REJECT_REASON_OP_TOO_LARGE);
  if (open->closedAtNow(now)) return rejected(sent, v1::REJECT_REASON_BOARD_CLOSED);
  const auto pageId = pageOfOp(sent);
  if (!pageId) return rejected(sent, v1::REJECT_REASON_UNKNOWN_PAGE);
  // Whether the op counts as a late flush depends on the reconnect, the op's send time and the
  // device clock offset; checkOp uses it for page clears.
  const bool late = isLateFlush(sender.late, sent.sent_ms(), sender.clockOffsetMs, sender.helloAtMs);
  const OpReads reads = readsFor(db, *open, sender, sent, *pageId, now);
  if (const auto reason = checkOp(*open, sender, late, now, sent, *pageId, reads)) return rejected(sent, *reason);

  // Ops commit one at a time per board, each at the seq just after the head.
  const uint64_t seq = open->board.headSeq + 1;
  v1::Op op = sent;
  OpOutcome out;
  const BoardDelta delta = planOp(*open, sender, op, *pageId, seq, now, reads, out);

  // The canonical form goes back in the Ack only when it differs from what was sent.
  const std::string stored = op.SerializeAsString();
  v1::Ack ack;
  ack.set_op_id(op.op_id());
  ack.set_seq(seq);
  // Serializations are compared, so the Ack carries a canonical form only when planOp changed some
  // field.
  if (stored != sent.SerializeAsString()) *ack.mutable_canonical() = op;
  {
    // The board in memory is updated only after this block, so a failure before the commit leaves
    // it matching the store.
    Database::Transaction tx(db);
    writeDelta(db, open->board.id, delta, sender.uid);
    writeOpRow(db, open->board.id, seq, op, sender.uid, now, late, ack);
    tx.commit();
  }
  // Only what the store now holds reaches the board in memory.
  open->apply(delta, op, sender.uid);

  v1::OpBroadcast broadcast;
  broadcast.set_seq(seq);
  *broadcast.mutable_op() = std::move(op);
  broadcast.set_uid(sender.uid);
  broadcast.set_late(late);
  *broadcast.mutable_server_ts() = google::protobuf::util::TimeUtil::MillisecondsToTimestamp(now);
  out.ack = std::move(ack);
  out.broadcast = std::move(broadcast);
  out.headSeq = seq;
  return out;
}

}  // namespace norvanta::server
