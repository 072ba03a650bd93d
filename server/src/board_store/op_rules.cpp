/*
 * Pure functions over the protobuf op and the permission table decide what a submitted op may do:
 * its scope and sender class, whether it fills server-reserved or staff-only fields, which page it
 * names, and how late it arrived by the sender's corrected clock. RateBucket and RejectCount keep
 * state between calls on one instance: the bucket refills from the time since its last take, and
 * the count grows until accepted() or a refusal for another reason starts a new run.
 */
#include "board_store/op_rules.h"

#include <algorithm>
#include <set>

namespace norvanta::server {

using Kind = v1::Op::KindCase;

// Only the kinds listed are board-level; every other kind, KIND_NOT_SET included, is treated as
// page-level.
OpScope scopeOf(Kind kind) {
  switch (kind) {
    case Kind::kSetCurrentPage:
    case Kind::kSetPermission:
    case Kind::kSetBoardVisible:
    case Kind::kSetViewLock:
    case Kind::kSetBoardOptions:
    case Kind::kSetShowcase:
    case Kind::kSetStageSource:
    case Kind::kTabsChanged:
    case Kind::kSetPlayback:
    case Kind::kSetStageFrame:
      return OpScope::Board;
    default:
      return OpScope::Page;
  }
}

// Kinds not listed here fall to Staff, and an op with no kind set is grouped with the server-only
// kinds.
OpSender senderOf(Kind kind) {
  switch (kind) {
    case Kind::kAddObject:
    case Kind::kSetProps:
    case Kind::kDelete:
    case Kind::kReorder:
    case Kind::kTransformObjects:
    case Kind::kTextLock:
      return OpSender::Writer;
    case Kind::kSetWorkDone:
    case Kind::kSetAssignmentState:
    case Kind::kTabsChanged:
    case Kind::KIND_NOT_SET:
      return OpSender::ServerOnly;
    default:
      return OpSender::Staff;
  }
}

bool mayWrite(BoardRole role, const PermTable& perm, const std::string& uid) {
  if (role == BoardRole::Staff) return true;
  // The empty check keeps an empty uid from matching a table with no student on stage.
  if (!perm.stageUid.empty() && perm.stageUid == uid) return true;
  return std::find(perm.writers.begin(), perm.writers.end(), uid) != perm.writers.end();
}

bool carriesServerOnlyFields(const v1::Op& op) {
  switch (op.kind_case()) {
    case Kind::kAddPage: {
      const auto& p = op.add_page();
      // Any non-default value counts, so a client must leave all four fields zero or empty.
      return !p.background_asset_id().empty() || p.due_at_ms() != 0 || !p.share_id().empty() || p.source_idx() != 0;
    }
    case Kind::kSetStageSource:
      return !op.set_stage_source().share_uid().empty() || !op.set_stage_source().screen_board_id().empty();
    case Kind::kSetShowcase:
      return !op.set_showcase().owner_uid().empty();
    case Kind::kSetPlayback:
      return op.set_playback().has_at();
    default:
      return false;
  }
}

bool changesStaffOnlyProps(const v1::ObjectProps* current, const v1::ObjectProps& next) {
  // A missing object counts as having both flags false, so new props may carry them only as false.
  const bool locked = current && current->locked();
  const bool trace = current && current->trace();
  return next.locked() != locked || next.trace() != trace;
}

std::vector<std::string> distinctIds(const google::protobuf::RepeatedPtrField<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// Only these three kinds carry an inner page id; others return the envelope's as is, possibly
// empty. Envelope empty with inner p1 gives p1, and p1 against p2 gives nullopt.
std::optional<std::string> pageOfOp(const v1::Op& op) {
  std::string inner;
  switch (op.kind_case()) {
    case Kind::kAddPage: inner = op.add_page().page_id(); break;
    case Kind::kDeletePage: inner = op.delete_page().page_id(); break;
    case Kind::kClearPage: inner = op.clear_page().page_id(); break;
    default: return op.page_id();
  }
  if (op.page_id().empty()) return inner;
  if (!inner.empty() && inner != op.page_id()) return std::nullopt;
  return op.page_id();
}

namespace {
void appendOnce(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& uid) {
  // The shared `seen` set both drops duplicates and records who ends up a writer, which the stage
  // check in permissionAfter reads.
  if (!uid.empty() && seen.insert(uid).second) list.push_back(uid);
}
}  // namespace

PermTable permissionAfter(const PermTable& current, const v1::SetPermission& op) {
  PermTable next = current;
  next.writers.clear();
  std::set<std::string> seen;
  // Remove wins over add for the same uid and writersAuto is kept: writers [a, b] with add [c, b]
  // and remove [a] become [b, c].
  if (op.add_size() > 0 || op.remove_size() > 0) {
    const std::set<std::string> removed(op.remove().begin(), op.remove().end());
    for (const auto& uid : current.writers)
      if (!removed.count(uid)) appendOnce(next.writers, seen, uid);
    for (const auto& uid : op.add())
      if (!removed.count(uid)) appendOnce(next.writers, seen, uid);
  } else {
    for (const auto& uid : op.writers()) appendOnce(next.writers, seen, uid);
    next.writersAuto = op.writers_auto();
  }
  // The student on the board is always a writer: taken off the writers, they leave the board.
  if (!next.stageUid.empty() && !seen.count(next.stageUid)) next.stageUid.clear();
  // The version rises on every call, even when the writers come out unchanged.
  next.version = current.version + 1;
  return next;
}

std::optional<int64_t> arrivalDelayMs(uint64_t sentMs, std::optional<int64_t> clockOffsetMs, int64_t serverNowMs) {
  if (sentMs == 0 || !clockOffsetMs) return std::nullopt;
  // Sent 1000, offset 250, server now 1500 gives 250; a sent_ms of 0 means unknown, and a negative
  // result is not clamped.
  return serverNowMs - (static_cast<int64_t>(sentMs) + *clockOffsetMs);
}

bool isStale(const v1::Op& op, std::optional<int64_t> clockOffsetMs, int64_t serverNowMs) {
  int64_t limit = 0;
  if (op.has_set_permission()) limit = STALE_PERMISSION_MS;
  else if (op.has_clear_page()) limit = STALE_CLEAR_MS;
  else return false;
  const auto delay = arrivalDelayMs(op.sent_ms(), clockOffsetMs, serverNowMs);
  // Unknown delay is never stale, and the limit itself passes: a SetPermission 5000 ms late is
  // kept, 5001 ms is stale.
  return delay && *delay > limit;
}

bool isLateFlush(bool connectionLate, uint64_t sentMs, std::optional<int64_t> clockOffsetMs, int64_t helloAtMs) {
  if (!connectionLate) return false;
  if (sentMs == 0 || !clockOffsetMs) return true;
  // Sent 10000 with offset -200 lands at 9800, before a hello at 9900, so it is a late flush.
  return static_cast<int64_t>(sentMs) + *clockOffsetMs < helloAtMs;
}

bool stageFrameOutside(const v1::StageFrame& f) {
  // Widening to 64 bits keeps x + w from wrapping; x 9000 with w 1000 fits exactly, w 1001 is
  // outside.
  return uint64_t{f.x()} + f.w() > STAGE_FRAME_UNITS || uint64_t{f.y()} + f.h() > STAGE_FRAME_UNITS;
}

bool RateBucket::take(int64_t nowMs) {
  // Refill is proportional to elapsed time and capped at perSecond: at 10 a second, 250 ms adds
  // 2.5 tokens. A clock standing still or going back neither refills nor moves lastMs_; the first
  // call draws on the full bucket.
  if (lastMs_ && nowMs > *lastMs_) tokens_ = std::min(perSecond_, tokens_ + (nowMs - *lastMs_) * perSecond_ / 1000.0);
  if (!lastMs_ || nowMs > *lastMs_) lastMs_ = nowMs;
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

uint32_t RejectCount::refused(const v1::Op& op, v1::RejectReason reason) {
  if (reason_ != reason) {
    reason_ = reason;
    counted_.clear();
  }
  if (op.has_add_object()) {
    const auto& object = op.add_object().object();
    // The prefixes keep an object id, a group id and an op id from colliding in one set; the count
    // is the set's size, so a repeat adds nothing.
    counted_.insert(object.group_id().empty() ? "object:" + object.id() : "group:" + object.group_id());
  } else {
    counted_.insert("op:" + op.op_id());
  }
  return static_cast<uint32_t>(counted_.size());
}

void RejectCount::accepted() {
  reason_.reset();
  counted_.clear();
}

std::string zKeyWithSuffix(const std::string& zKey, uint64_t seq) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string digits;
  // Base-36 digits, most significant first; the do-while makes seq 0 give "0". Seq 37 gives "11",
  // so key k becomes k~11.
  do {
    digits.insert(digits.begin(), kDigits[seq % 36]);
    seq /= 36;
  } while (seq > 0);
  return zKey + "~" + digits;
}

}  // namespace norvanta::server
