#pragma once
// The collaboration socket's rules that need no storage: which ops are page- or board-level,
// who may send each kind, fields only the server may fill or only staff may change, lateness
// judged from the sender's clock, the count a refusal carries, and the limits of sizes and rates.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "norvanta/collab/v1/op.pb.h"

namespace norvanta::server {

namespace v1 = norvanta::collab::v1;

inline constexpr std::size_t OP_MAX_BYTES = 16 * 1024;
inline constexpr std::size_t PAGES_MAX = 50;
inline constexpr int64_t RESTORE_WINDOW_MS = 10'000;
inline constexpr int64_t STALE_PERMISSION_MS = 5'000;
inline constexpr int64_t STALE_CLEAR_MS = 9'500;
inline constexpr int64_t LATE_FLUSH_OFFLINE_MS = 60'000;
inline constexpr uint32_t STAGE_FRAME_UNITS = 10'000;

enum class OpScope { Page, Board };
OpScope scopeOf(v1::Op::KindCase kind);

// Who may send an op kind. Writers are staff and the students the permission table lets write
// (students only on their own objects); staff are the lead teacher and the assistant.
enum class OpSender { Writer, Staff, ServerOnly };
OpSender senderOf(v1::Op::KindCase kind);

// The sender's role on the board.
enum class BoardRole { Staff, Student };

struct PermTable {
  std::vector<std::string> writers;
  bool writersAuto = false;
  std::string stageUid;
  uint64_t version = 0;
};

// Whether `uid` may write now: staff always; a student listed in the writers or on the board.
bool mayWrite(BoardRole role, const PermTable& perm, const std::string& uid);

// A field only the server fills was sent non-empty.
bool carriesServerOnlyFields(const v1::Op& op);

// Pinning (`locked`) and tracing (`trace`) are for staff to set. A student's props may still
// carry them with the values the object already has (its client sends `locked` = false once an
// object was pinned and unpinned). New props replace the old ones whole, so a field left out
// means false. `current` is the object's props as they stand; null for an object not there yet.
bool changesStaffOnlyProps(const v1::ObjectProps* current, const v1::ObjectProps& next);

// Ids in first-occurrence order, each once.
std::vector<std::string> distinctIds(const google::protobuf::RepeatedPtrField<std::string>& ids);

// The page an op is about: `Op.page_id`, or for kinds naming their page inside, that one when
// the envelope leaves it empty. nullopt when the two disagree.
std::optional<std::string> pageOfOp(const v1::Op& op);

// `SetPermission` with `add`/`remove` applies the change to the current writers (the op's
// `writers` and `writers_auto` are then ignored); without them the op's set replaces the
// current one. The result keeps first-occurrence order without duplicates.
PermTable permissionAfter(const PermTable& current, const v1::SetPermission& op);

// How late an op arrives, in server milliseconds, from its `sent_ms` and the clock offset
// (server minus device) measured when the connection said hello; nullopt when either is unknown.
std::optional<int64_t> arrivalDelayMs(uint64_t sentMs, std::optional<int64_t> clockOffsetMs, int64_t serverNowMs);

// `SetPermission` later than 5 s and `ClearPage` later than 9.5 s are stale.
bool isStale(const v1::Op& op, std::optional<int64_t> clockOffsetMs, int64_t serverNowMs);

// Whether an op on a connection that came back after a long outage is a late flush: one
// written before the connection said hello (judged from `sent_ms` when it is known), not one
// drawn since.
bool isLateFlush(bool connectionLate, uint64_t sentMs, std::optional<int64_t> clockOffsetMs, int64_t helloAtMs);

// A stage frame reaching past the right or bottom edge.
bool stageFrameOutside(const v1::StageFrame& frame);

// A token bucket of `perSecond` tokens refilled continuously at `perSecond` a second: a sender
// that paces itself below the rate (with a burst up to its own bucket of the same size or
// smaller) never runs dry, one that goes faster does.
class RateBucket {
 public:
  explicit RateBucket(uint32_t perSecond) : perSecond_(perSecond), tokens_(perSecond) {}
  // Takes one token at `nowMs`; false when none is left.
  bool take(int64_t nowMs);

 private:
  double perSecond_;
  double tokens_;
  std::optional<int64_t> lastMs_;
};

// The count a `Reject` carries (`n`): how many of one connection's ops in a row were refused
// for the same reason, the pieces of one long stroke (an `AddObject` sharing a `group_id`)
// counted once, so the client can say in one notice how many strokes were not saved. An
// `AddObject` without a group counts by its object, any other op by its op id, and an op
// refused again is not counted twice. An accepted op, or a refusal for another reason, ends
// the run and the next refusal counts from 1.
class RejectCount {
 public:
  // Counts the refusal of `op`; answers the count of the run, this op included.
  uint32_t refused(const v1::Op& op, v1::RejectReason reason);
  void accepted();

 private:
  std::optional<v1::RejectReason> reason_;
  std::set<std::string> counted_;
};

// The suffix that keeps a z-key distinct when it collides on the page: derived from the seq
// that commits it, so it sorts right after the key it collided with.
std::string zKeyWithSuffix(const std::string& zKey, uint64_t seq);

}  // namespace norvanta::server
