#include "board_store/op_commit.h"

#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/util/time_util.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "board_store/board_store.h"
#include "board_store/math_rules.h"
#include "board_store/page_builder.h"

namespace norvanta::server {

namespace {

using Kind = v1::Op::KindCase;

struct ObjectRow {
  std::string pageId;
  std::string uid;
  uint64_t deletedSeq = 0;
};

std::optional<ObjectRow> objectOf(const Database& db, const std::string& boardId, const std::string& id) {
  auto row = db.prepare("SELECT page_id, uid, deleted_seq FROM board_objects WHERE board_id = ?1 AND id = ?2");
  row.bindAll({boardId, id});
  if (!row.step()) return std::nullopt;
  return ObjectRow{row.text(0), row.text(1), static_cast<uint64_t>(row.integer(2))};
}

OpOutcome rejected(const v1::Op& op, v1::RejectReason reason) {
  OpOutcome out;
  v1::Reject reject;
  reject.set_op_id(op.op_id());
  reject.set_reason(reason);
  reject.set_n(1);
  out.reject = std::move(reject);
  return out;
}

std::optional<v1::Ack> earlierAck(const Database& db, const std::string& boardId, const std::string& opId) {
  auto row = db.prepare("SELECT ack FROM board_ops WHERE board_id = ?1 AND op_id = ?2");
  row.bindAll({boardId, opId});
  if (!row.step()) return std::nullopt;
  v1::Ack ack;
  if (!ack.ParseFromString(row.blob(0))) return std::nullopt;
  return ack;
}

// The object an op changes, for the kinds that name one.
std::optional<std::string> objectIdOf(const v1::Op& op) {
  switch (op.kind_case()) {
    case Kind::kSetProps: return op.set_props().id();
    case Kind::kDelete: return op.delete_().id();
    case Kind::kReorder: return op.reorder().id();
    case Kind::kTextLock: return op.text_lock().id();
    default: return std::nullopt;
  }
}

std::set<std::string> staffOf(const Database& db, const std::string& sessionId) {
  auto row = db.prepare(
      "SELECT s.main_teacher_id, s.assistant_id FROM lessons l JOIN subjects s ON s.id = l.subject_id WHERE l.id = ?1");
  row.bind(1, sessionId);
  std::set<std::string> out;
  if (row.step()) {
    out.insert(row.text(0));
    if (auto assistant = row.optionalText(1)) out.insert(*assistant);
  }
  return out;
}

bool zKeyTaken(const Database& db, const std::string& boardId, const std::string& pageId, const std::string& zKey,
               const std::string& exceptId) {
  auto row = db.prepare(
      "SELECT 1 FROM board_objects WHERE board_id = ?1 AND page_id = ?2 AND deleted_seq = 0 AND z_key = ?3 AND id <> ?4 "
      "LIMIT 1");
  row.bindAll({boardId, pageId, zKey, exceptId});
  return row.step();
}

// Live objects of a page a clear takes away, by its scope.
std::vector<std::string> clearedObjects(const Database& db, const BoardRecord& board, const std::string& pageId,
                                        const v1::ClearPage& clear) {
  const int scope = clear.scope();
  std::set<std::string> staff;
  if (scope == v1::CLEAR_SCOPE_STUDENTS) staff = staffOf(db, board.sessionId);
  const std::set<std::string> authors(clear.authors().begin(), clear.authors().end());
  auto row = db.prepare("SELECT id, uid FROM board_objects WHERE board_id = ?1 AND page_id = ?2 AND deleted_seq = 0 ORDER BY id");
  row.bindAll({board.id, pageId});
  std::vector<std::string> out;
  while (row.step()) {
    const std::string uid = row.text(1);
    const bool goes = scope == v1::CLEAR_SCOPE_STUDENTS  ? !staff.count(uid)
                      : scope == v1::CLEAR_SCOPE_AUTHORS ? authors.count(uid) > 0
                                                         : true;
    if (goes) out.push_back(row.text(0));
  }
  return out;
}

// What is left to restore of a clear: ids it removed that are still removed by it.
std::vector<std::string> stillCleared(const Database& db, const std::string& boardId, uint64_t clearSeq) {
  auto row = db.prepare("SELECT id FROM board_objects WHERE board_id = ?1 AND deleted_seq = ?2 ORDER BY id");
  row.bindAll({boardId, static_cast<int64_t>(clearSeq)});
  std::vector<std::string> out;
  while (row.step()) out.push_back(row.text(0));
  return out;
}

// Whether a student's AddObject or SetProps would pin, unpin or change the tracing of an object.
bool staffOnlyPropsChange(Database& db, const std::string& boardId, const std::string& pageId, const v1::Op& op) {
  const v1::ObjectProps* next = nullptr;
  std::string id;
  if (op.has_add_object()) {
    next = &op.add_object().object().props();
    id = op.add_object().object().id();
    // A new object: only the values that pin or trace it matter.
    if (!objectOf(db, boardId, id)) return changesStaffOnlyProps(nullptr, *next);
  } else if (op.has_set_props() && op.set_props().has_props()) {
    next = &op.set_props().props();
    id = op.set_props().id();
  } else {
    return false;
  }
  const auto page = buildPage(db, boardId, pageId, false);
  const auto it = page.objects.find(id);
  return changesStaffOnlyProps(it == page.objects.end() ? nullptr : &it->second.props(), *next);
}

// Checks that need the stored board. Returns a reason, or nothing when the op may go on.
std::optional<v1::RejectReason> check(Database& db, const Clock& clock, const OpSubmitter& sender, bool late,
                                      const BoardRecord& board, const v1::Op& op, const std::string& pageId) {
  const Kind kind = op.kind_case();
  const bool staff = sender.role == BoardRole::Staff;

  // Who may send it.
  switch (senderOf(kind)) {
    case OpSender::ServerOnly: return v1::REJECT_REASON_NO_PERMISSION;
    case OpSender::Staff:
      if (!staff) return v1::REJECT_REASON_NO_PERMISSION;
      break;
    case OpSender::Writer:
      if (!mayWrite(sender.role, board.perm, sender.uid)) return v1::REJECT_REASON_NO_PERMISSION;
      break;
  }
  if (carriesServerOnlyFields(op)) return v1::REJECT_REASON_NO_PERMISSION;

  // Board-level kinds that name something of their own.
  switch (kind) {
    case Kind::kSetCurrentPage: {
      const auto page = pageOf(db, board.id, op.set_current_page().page_id());
      if (!page || page->deletedSeq != 0) return v1::REJECT_REASON_UNKNOWN_PAGE;
      break;
    }
    case Kind::kSetStageSource:
      // Only the board itself can be on stage here: this server keeps no material tabs and no
      // screen-share rounds.
      if (op.set_stage_source().source_case() != v1::SetStageSource::kBoardId ||
          op.set_stage_source().board_id() != board.id) {
        return v1::REJECT_REASON_NO_PERMISSION;
      }
      break;
    case Kind::kSetPlayback:  // plays media tabs, which this board has none of
      return v1::REJECT_REASON_NO_PERMISSION;
    case Kind::kSetShowcase:  // shows a student's workspace; none exists here
      if (!op.set_showcase().workspace_id().empty()) return v1::REJECT_REASON_NO_PERMISSION;
      break;
    case Kind::kSetStageFrame:
      if (stageFrameOutside(op.set_stage_frame().frame())) return v1::REJECT_REASON_UNSPECIFIED;
      break;
    default: break;
  }

  // The page.
  if (scopeOf(kind) == OpScope::Page) {
    const auto page = pageOf(db, board.id, pageId);
    if (kind == Kind::kAddPage) {
      if (pageId.empty() || page) return v1::REJECT_REASON_UNKNOWN_PAGE;
      if (livePageCount(db, board.id) >= PAGES_MAX) return v1::REJECT_REASON_PAGE_LIMIT;
      if (op.add_page().has_link()) {
        const auto& link = op.add_page().link();
        const auto tab = loadBoard(db, link.board_id(), clock.now());
        if (!tab || tab->sessionId != board.sessionId || tab->id == board.id ||
            !pageOf(db, tab->id, link.page_id())) {
          return v1::REJECT_REASON_NO_PERMISSION;
        }
      }
    } else {
      if (!page || page->deletedSeq != 0) return v1::REJECT_REASON_UNKNOWN_PAGE;
      if (!staff && !board.currentPageId.empty() && pageId != board.currentPageId)
        return v1::REJECT_REASON_WRONG_PAGE;
      if (late && page->clearedSeq > op.base_seq()) return v1::REJECT_REASON_PAGE_CHANGED;
      if (kind == Kind::kDeletePage && livePageCount(db, board.id) <= 1) return v1::REJECT_REASON_PAGE_LIMIT;
    }
  }

  // The object.
  if (const auto id = objectIdOf(op)) {
    const auto object = objectOf(db, board.id, *id);
    if (!object || object->pageId != pageId) return v1::REJECT_REASON_UNKNOWN_OBJECT;
    if (object->deletedSeq != 0 && kind != Kind::kDelete) return v1::REJECT_REASON_OBJECT_DELETED;
    if (!staff && object->uid != sender.uid) return v1::REJECT_REASON_NO_PERMISSION;
  }
  if (op.has_add_object()) {
    if (op.add_object().object().id().empty()) return v1::REJECT_REASON_UNKNOWN_OBJECT;
    if (const auto object = objectOf(db, board.id, op.add_object().object().id())) {
      // An object id names one object for the board's lifetime: no resurrection, no moving it
      // to another page by adding it again.
      if (object->deletedSeq != 0) return v1::REJECT_REASON_OBJECT_DELETED;
      if (object->pageId != pageId) return v1::REJECT_REASON_UNKNOWN_OBJECT;
      if (!staff && object->uid != sender.uid) return v1::REJECT_REASON_NO_PERMISSION;
    }
  }
  if (!staff && staffOnlyPropsChange(db, board.id, pageId, op)) return v1::REJECT_REASON_NO_PERMISSION;
  if (op.has_transform_objects() && !staff) {
    for (const auto& id : op.transform_objects().ids()) {
      const auto object = objectOf(db, board.id, id);
      if (object && object->deletedSeq == 0 && object->uid != sender.uid) return v1::REJECT_REASON_NO_PERMISSION;
    }
  }

  if ((op.has_add_object() && !mathPropsValid(op.add_object().object().props())) ||
      (op.has_set_props() && !mathPropsValid(op.set_props().props()))) {
    return v1::REJECT_REASON_MATH_INVALID;
  }

  if (op.has_restore()) {
    auto row = db.prepare("SELECT page_id, at, restore_seq FROM board_clears WHERE board_id = ?1 AND seq = ?2");
    row.bindAll({board.id, static_cast<int64_t>(op.restore().clear_seq())});
    if (!row.step() || row.text(0) != pageId || row.integer(2) != 0) return v1::REJECT_REASON_UNDO_EXPIRED;
    if (clock.now() - row.integer(1) > RESTORE_WINDOW_MS) return v1::REJECT_REASON_UNDO_EXPIRED;
    row.reset();
    if (stillCleared(db, board.id, op.restore().clear_seq()).empty()) return v1::REJECT_REASON_UNDO_EXPIRED;
  }

  if (isStale(op, sender.clockOffsetMs, clock.now())) return v1::REJECT_REASON_STALE;
  return std::nullopt;
}

void setBoardColumn(Database& db, const std::string& boardId, const char* sql, const SqlValue& value) {
  db.prepare(sql).bindAll({value, boardId}).run();
}

// Canonical form and stored effects of an accepted op at `seq`.
void commitEffects(Database& db, const Clock& clock, const OpSubmitter& sender, const BoardRecord& board, v1::Op& op,
                   const std::string& pageId, uint64_t seq, OpOutcome& out) {
  const auto seqValue = static_cast<int64_t>(seq);
  switch (op.kind_case()) {
    case Kind::kAddObject: {
      auto* object = op.mutable_add_object()->mutable_object();
      // A student always owns what they add; staff may name the student they write for.
      if (sender.role != BoardRole::Staff) object->clear_uid();
      if (zKeyTaken(db, board.id, pageId, object->z_key(), object->id()))
        object->set_z_key(zKeyWithSuffix(object->z_key(), seq));
      const std::string owner = object->uid().empty() ? sender.uid : object->uid();
      db.prepare(
            "INSERT INTO board_objects (board_id, id, page_id, uid, z_key, created_seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
            "ON CONFLICT (board_id, id) DO UPDATE SET uid = excluded.uid, z_key = excluded.z_key")
          .bindAll({board.id, object->id(), pageId, owner, object->z_key(), seqValue})
          .run();
      break;
    }
    case Kind::kDelete:
      db.prepare("UPDATE board_objects SET deleted_seq = ?3 WHERE board_id = ?1 AND id = ?2 AND deleted_seq = 0")
          .bindAll({board.id, op.delete_().id(), seqValue})
          .run();
      break;
    case Kind::kReorder: {
      auto* reorder = op.mutable_reorder();
      if (zKeyTaken(db, board.id, pageId, reorder->z_key(), reorder->id()))
        reorder->set_z_key(zKeyWithSuffix(reorder->z_key(), seq));
      db.prepare("UPDATE board_objects SET z_key = ?3 WHERE board_id = ?1 AND id = ?2")
          .bindAll({board.id, reorder->id(), reorder->z_key()})
          .run();
      break;
    }
    case Kind::kTransformObjects: {
      // An id listed twice is moved once: every client hears it listed once.
      auto* transform = op.mutable_transform_objects();
      const auto ids = distinctIds(transform->ids());
      if (static_cast<int>(ids.size()) != transform->ids_size()) {
        transform->clear_ids();
        for (const auto& id : ids) transform->add_ids(id);
      }
      break;
    }
    case Kind::kClearPage: {
      auto* clear = op.mutable_clear_page();
      clear->set_page_id(pageId);
      const auto removed = clearedObjects(db, board, pageId, *clear);
      // The removed objects as they were, for a restore within its window.
      const auto page = buildPage(db, board.id, pageId, true);
      collab::v1::PageSnapshot kept;
      for (const auto& id : removed)
        if (const auto it = page.objects.find(id); it != page.objects.end()) *kept.add_objects() = it->second;
      clear->clear_object_ids();
      for (const auto& id : removed) clear->add_object_ids(id);
      for (const auto& id : removed) {
        db.prepare("UPDATE board_objects SET deleted_seq = ?3 WHERE board_id = ?1 AND id = ?2")
            .bindAll({board.id, id, seqValue})
            .run();
      }
      db.prepare("INSERT INTO board_clears (board_id, seq, page_id, at, removed) VALUES (?1, ?2, ?3, ?4, ?5)")
          .bindAll({board.id, seqValue, pageId, int64_t{clock.now()}})
          .bindBlob(5, kept.SerializeAsString())
          .run();
      if (clear->scope() == v1::CLEAR_SCOPE_ALL || clear->scope() == v1::CLEAR_SCOPE_UNSPECIFIED) {
        db.prepare("UPDATE board_pages SET cleared_seq = ?3 WHERE board_id = ?1 AND id = ?2")
            .bindAll({board.id, pageId, seqValue})
            .run();
      }
      break;
    }
    case Kind::kRestore: {
      const uint64_t clearSeq = op.restore().clear_seq();
      const auto back = stillCleared(db, board.id, clearSeq);
      db.prepare("UPDATE board_objects SET deleted_seq = 0 WHERE board_id = ?1 AND deleted_seq = ?2")
          .bindAll({board.id, static_cast<int64_t>(clearSeq)})
          .run();
      db.prepare("UPDATE board_clears SET restore_seq = ?3, restored_ids = ?4 WHERE board_id = ?1 AND seq = ?2")
          .bindAll({board.id, static_cast<int64_t>(clearSeq), seqValue, nlohmann::json(back).dump()})
          .run();
      break;
    }
    case Kind::kAddPage: {
      auto* add = op.mutable_add_page();
      add->set_page_id(pageId);
      const auto live = static_cast<int64_t>(livePageCount(db, board.id));
      const int64_t idx = std::min<int64_t>(add->idx(), live);
      add->set_idx(static_cast<uint32_t>(idx));
      std::optional<int64_t> sourceIdx;
      if (add->has_link()) {
        const auto source = pageOf(db, add->link().board_id(), add->link().page_id());
        sourceIdx = source ? source->idx + 1 : 0;
        add->mutable_link()->set_source_idx(static_cast<uint32_t>(*sourceIdx));
      }
      db.prepare("UPDATE board_pages SET idx = idx + 1 WHERE board_id = ?1 AND deleted_seq = 0 AND idx >= ?2")
          .bindAll({board.id, idx})
          .run();
      const int background = add->background() == v1::PAGE_BACKGROUND_UNSPECIFIED ? v1::PAGE_BACKGROUND_PLAIN : add->background();
      db.prepare(
            "INSERT INTO board_pages (board_id, id, idx, background, title, assigned, link_board_id, link_page_id, "
            "link_source_idx, added_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
          .bindAll({board.id, pageId, idx, int64_t{background},
                    add->title().empty() ? SqlValue(nullptr) : SqlValue(add->title()), int64_t{add->assigned()},
                    add->has_link() ? SqlValue(add->link().board_id()) : SqlValue(nullptr),
                    add->has_link() ? SqlValue(add->link().page_id()) : SqlValue(nullptr),
                    sourceIdx ? SqlValue(*sourceIdx) : SqlValue(nullptr), sender.uid})
          .run();
      break;
    }
    case Kind::kDeletePage: {
      op.mutable_delete_page()->set_page_id(pageId);
      const auto page = pageOf(db, board.id, pageId);
      db.prepare("UPDATE board_pages SET deleted_seq = ?3 WHERE board_id = ?1 AND id = ?2")
          .bindAll({board.id, pageId, seqValue})
          .run();
      db.prepare("UPDATE board_pages SET idx = idx - 1 WHERE board_id = ?1 AND deleted_seq = 0 AND idx > ?2")
          .bindAll({board.id, page ? page->idx : int64_t{0}})
          .run();
      break;
    }
    case Kind::kSetPageBackground:
      db.prepare("UPDATE board_pages SET background = ?3 WHERE board_id = ?1 AND id = ?2")
          .bindAll({board.id, pageId, int64_t{op.set_page_background().background()}})
          .run();
      break;
    case Kind::kSetCurrentPage:
      setBoardColumn(db, board.id, "UPDATE boards SET current_page_id = ?1 WHERE id = ?2", op.set_current_page().page_id());
      break;
    case Kind::kSetBoardVisible:
      setBoardColumn(db, board.id, "UPDATE boards SET visible = ?1 WHERE id = ?2", int64_t{op.set_board_visible().visible()});
      break;
    case Kind::kSetViewLock:
      setBoardColumn(db, board.id, "UPDATE boards SET follow_teacher = ?1 WHERE id = ?2", int64_t{op.set_view_lock().locked()});
      break;
    case Kind::kSetBoardOptions: {
      const auto& o = op.set_board_options();
      if (o.has_show_authors())
        setBoardColumn(db, board.id, "UPDATE boards SET show_authors = ?1 WHERE id = ?2", int64_t{o.show_authors()});
      if (o.has_spotlight_sound())
        setBoardColumn(db, board.id, "UPDATE boards SET spotlight_sound = ?1 WHERE id = ?2", int64_t{o.spotlight_sound()});
      if (o.has_read_aloud())
        setBoardColumn(db, board.id, "UPDATE boards SET read_aloud = ?1 WHERE id = ?2", int64_t{o.read_aloud()});
      if (o.has_math_family()) {
        setBoardColumn(db, board.id, "UPDATE boards SET math_family = ?1 WHERE id = ?2",
                       o.math_family() == 0 ? SqlValue(nullptr) : SqlValue(int64_t{o.math_family()}));
      }
      break;
    }
    case Kind::kSetPermission: {
      auto* set = op.mutable_set_permission();
      const PermTable next = permissionAfter(board.perm, *set);
      set->set_mode(v1::PERMISSION_MODE_UNSPECIFIED);
      set->clear_writers();
      for (const auto& uid : next.writers) set->add_writers(uid);
      set->set_writers_auto(next.writersAuto);
      set->clear_add();
      set->clear_remove();
      db.prepare(
            "UPDATE boards SET writers = ?1, writers_auto = ?2, stage_uid = ?3, permission_version = ?4 WHERE id = ?5")
          .bindAll({writersJson(next.writers), int64_t{next.writersAuto}, next.stageUid, static_cast<int64_t>(next.version),
                    board.id})
          .run();
      out.permChanged = next;
      break;
    }
    default:
      break;
  }
  // Board-level ops travel without a page.
  if (scopeOf(op.kind_case()) == OpScope::Board) op.clear_page_id();
  else op.set_page_id(pageId);
}

}  // namespace

OpOutcome submitOp(Database& db, const Clock& clock, const OpSubmitter& sender, const v1::Op& sent) {
  if (sent.op_id().empty()) return rejected(sent, v1::REJECT_REASON_UNSPECIFIED);

  Database::Transaction tx(db);
  // A repeated op id: the original answer, nothing stored or broadcast again.
  if (auto ack = earlierAck(db, sender.boardId, sent.op_id())) {
    OpOutcome out;
    out.ack = std::move(*ack);
    return out;
  }
  if (sent.ByteSizeLong() > OP_MAX_BYTES) return rejected(sent, v1::REJECT_REASON_OP_TOO_LARGE);
  const auto board = loadBoard(db, sender.boardId, clock.now());
  if (!board) return rejected(sent, v1::REJECT_REASON_UNKNOWN_PAGE);
  if (board->closedAt) return rejected(sent, v1::REJECT_REASON_BOARD_CLOSED);
  const auto pageId = pageOfOp(sent);
  if (!pageId) return rejected(sent, v1::REJECT_REASON_UNKNOWN_PAGE);
  const bool late = isLateFlush(sender.late, sent.sent_ms(), sender.clockOffsetMs, sender.helloAtMs);
  if (const auto reason = check(db, clock, sender, late, *board, sent, *pageId)) return rejected(sent, *reason);

  const uint64_t seq = board->headSeq + 1;
  v1::Op op = sent;
  OpOutcome out;
  commitEffects(db, clock, sender, *board, op, *pageId, seq, out);

  const Millis now = clock.now();
  v1::Ack ack;
  ack.set_op_id(op.op_id());
  ack.set_seq(seq);
  if (!google::protobuf::util::MessageDifferencer::Equals(op, sent)) *ack.mutable_canonical() = op;
  db.prepare(
        "INSERT INTO board_ops (board_id, seq, op_id, uid, page_id, op, server_ts, late, ack) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
      .bindAll({board->id, static_cast<int64_t>(seq), op.op_id(), sender.uid, op.page_id()})
      .bindBlob(6, op.SerializeAsString())
      .bind(7, int64_t{now})
      .bind(8, int64_t{late})
      .bindBlob(9, ack.SerializeAsString())
      .run();
  db.prepare("UPDATE boards SET head_seq = ?1 WHERE id = ?2").bindAll({static_cast<int64_t>(seq), board->id}).run();
  tx.commit();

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
