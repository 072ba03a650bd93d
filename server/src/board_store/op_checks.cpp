#include "board_store/op_checks.h"

#include "board_store/math_rules.h"

namespace norvanta::server {

namespace {

using Kind = v1::Op::KindCase;

// The object an op changes, for the kinds that name one.
const std::string* objectIdOf(const v1::Op& op) {
  switch (op.kind_case()) {
    case Kind::kSetProps: return &op.set_props().id();
    case Kind::kDelete: return &op.delete_().id();
    case Kind::kReorder: return &op.reorder().id();
    case Kind::kTextLock: return &op.text_lock().id();
    default: return nullptr;
  }
}

const ObjectEntry* objectOf(const OpenBoard& board, const std::string& id) {
  const auto it = board.objects.find(id);
  return it == board.objects.end() ? nullptr : &it->second;
}

// Whether a student's AddObject or SetProps would pin, unpin or change the tracing of an object.
bool staffOnlyPropsChange(const OpenBoard& board, const v1::Op& op, const collab::PageState* page) {
  const v1::ObjectProps* next = nullptr;
  const std::string* id = nullptr;
  if (op.has_add_object()) {
    next = &op.add_object().object().props();
    id = &op.add_object().object().id();
    // A new object: only the values that pin or trace it matter.
    if (!objectOf(board, *id)) return changesStaffOnlyProps(nullptr, *next);
  } else if (op.has_set_props() && op.set_props().has_props()) {
    next = &op.set_props().props();
    id = &op.set_props().id();
  } else {
    return false;
  }
  const v1::BoardObject* current = nullptr;
  if (page) {
    if (const auto it = page->objects.find(*id); it != page->objects.end()) current = &it->second;
  }
  return changesStaffOnlyProps(current ? &current->props() : nullptr, *next);
}

}  // namespace

std::optional<v1::RejectReason> checkOp(const OpenBoard& open, const OpSubmitter& sender, bool late, Millis now,
                                        const v1::Op& op, const std::string& pageId, const OpReads& reads) {
  const BoardRecord& board = open.board;
  const Kind kind = op.kind_case();
  const bool staff = sender.role == BoardRole::Staff;

  // Who may send it.
  switch (senderOf(kind)) {
    case OpSender::ServerOnly: return v1::REJECT_REASON_NO_PERMISSION;
    case OpSender::Staff:
      if (!staff) return v1::REJECT_REASON_NO_PERMISSION;
      break;
    case OpSender::Writer:
      // On a tab a student writes by the class board's leave, while the tab is (or was, when the
      // op was made) what the class sees.
      if (board.isTab() && !staff) {
        if (!reads.tabWrite || !mayWriteOnTab(*reads.tabWrite, sender.uid)) return v1::REJECT_REASON_NO_PERMISSION;
      } else if (!mayWrite(sender.role, board.perm, sender.uid)) {
        return v1::REJECT_REASON_NO_PERMISSION;
      }
      break;
  }
  if (carriesServerOnlyFields(op)) return v1::REJECT_REASON_NO_PERMISSION;

  // Board-level kinds that name something of their own.
  switch (kind) {
    case Kind::kSetCurrentPage:
      if (!open.livePage(op.set_current_page().page_id())) return v1::REJECT_REASON_UNKNOWN_PAGE;
      break;
    case Kind::kSetStageSource:
      if (const auto refusal = stageSourceRefusal(board, op.set_stage_source(), reads.tab, reads.share)) return refusal;
      break;
    case Kind::kSetPlayback:
      if (const auto refusal = playbackRefusal(board, op.set_playback(), reads.tab)) return refusal;
      break;
    case Kind::kSetShowcase:
      if (const auto refusal = showcaseRefusal(board, op.set_showcase(), reads.workspace)) return refusal;
      break;
    case Kind::kSetStageFrame:
      if (!isClassBoard(board)) return v1::REJECT_REASON_NO_PERMISSION;
      if (stageFrameOutside(op.set_stage_frame().frame())) return v1::REJECT_REASON_UNSPECIFIED;
      break;
    default: break;
  }

  // The page.
  if (scopeOf(kind) == OpScope::Page) {
    if (kind == Kind::kAddPage) {
      if (pageId.empty() || open.pages.contains(pageId)) return v1::REJECT_REASON_UNKNOWN_PAGE;
      if (open.livePageCount() >= PAGES_MAX) return v1::REJECT_REASON_PAGE_LIMIT;
      if (op.add_page().has_link()) {
        const auto& link = op.add_page().link();
        if (!reads.link || reads.link->sessionId != board.sessionId || link.board_id() == board.id ||
            !reads.link->pageIdx) {
          return v1::REJECT_REASON_NO_PERMISSION;
        }
      }
    } else {
      const PageRecord* page = open.livePage(pageId);
      if (!page) return v1::REJECT_REASON_UNKNOWN_PAGE;
      // A student writes on the page the class was on when they made the op (its `base_seq`): a
      // stroke begun before the teacher turned the page still lands where it began. The page the
      // class is on now is theirs too: a reconnecting device is told it before the ops that led
      // there have reached it.
      if (!staff && !board.currentPageId.empty() && pageId != board.currentPageId &&
          pageId != open.currentPageAt(op.base_seq())) {
        return v1::REJECT_REASON_WRONG_PAGE;
      }
      if (late && page->clearedSeq > op.base_seq()) return v1::REJECT_REASON_PAGE_CHANGED;
      if (kind == Kind::kDeletePage && open.livePageCount() <= 1) return v1::REJECT_REASON_PAGE_LIMIT;
    }
  }

  // The object.
  if (const std::string* id = objectIdOf(op)) {
    const ObjectEntry* object = objectOf(open, *id);
    if (!object || object->pageId != pageId) return v1::REJECT_REASON_UNKNOWN_OBJECT;
    if (object->deletedSeq != 0 && kind != Kind::kDelete) return v1::REJECT_REASON_OBJECT_DELETED;
    if (!staff && object->uid != sender.uid) return v1::REJECT_REASON_NO_PERMISSION;
  }
  if (op.has_add_object()) {
    if (op.add_object().object().id().empty()) return v1::REJECT_REASON_UNKNOWN_OBJECT;
    if (const ObjectEntry* object = objectOf(open, op.add_object().object().id())) {
      // An object id names one object for the board's lifetime: no resurrection, no moving it
      // to another page by adding it again.
      if (object->deletedSeq != 0) return v1::REJECT_REASON_OBJECT_DELETED;
      if (object->pageId != pageId) return v1::REJECT_REASON_UNKNOWN_OBJECT;
      if (!staff && object->uid != sender.uid) return v1::REJECT_REASON_NO_PERMISSION;
    }
  }
  if (!staff && staffOnlyPropsChange(open, op, reads.page)) return v1::REJECT_REASON_NO_PERMISSION;
  if (op.has_transform_objects() && !staff) {
    for (const auto& id : op.transform_objects().ids()) {
      const ObjectEntry* object = objectOf(open, id);
      if (object && object->deletedSeq == 0 && object->uid != sender.uid) return v1::REJECT_REASON_NO_PERMISSION;
    }
  }

  if ((op.has_add_object() && !mathPropsValid(op.add_object().object().props())) ||
      (op.has_set_props() && !mathPropsValid(op.set_props().props()))) {
    return v1::REJECT_REASON_MATH_INVALID;
  }

  if (op.has_restore()) {
    const auto clear = open.clears.find(op.restore().clear_seq());
    if (clear == open.clears.end() || clear->second.pageId != pageId || clear->second.restoreSeq != 0)
      return v1::REJECT_REASON_UNDO_EXPIRED;
    if (now - clear->second.at > RESTORE_WINDOW_MS) return v1::REJECT_REASON_UNDO_EXPIRED;
    if (open.stillCleared(op.restore().clear_seq()).empty()) return v1::REJECT_REASON_UNDO_EXPIRED;
  }

  if (isStale(op, sender.clockOffsetMs, now)) return v1::REJECT_REASON_STALE;
  return std::nullopt;
}

}  // namespace norvanta::server
