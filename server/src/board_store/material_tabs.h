#pragma once
// Material tabs and the session's screen board as stored: boards of their own under a class or
// preparation board, read for the stage checks and the tab list, added and removed by staff
// through GraphQL. What the server writes into a board's log by itself on such a change
// (`TabsChanged`, the stage back to the class board) is committed in the same transaction as
// the change, and handed back as `BoardChanges` for the board socket to publish.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "board_store/board_store.h"
#include "board_store/open_board.h"
#include "board_store/stage_rules.h"
#include "norvanta/collab/v1/sync.pb.h"
#include "store/database.h"

namespace norvanta::server {

struct MaterialRecord {
  std::string id;
  std::string subjectId;
  std::string ownerId;
  std::string fileName;
  std::string kind;    // PDF, PPT, PPTX, PNG, JPG, AUDIO, YOUTUBE, WEB
  std::string status;  // UPLOADING, CONVERTING, READY, FAILED, MISSING
  int64_t bytes = 0;
  int64_t pagesDone = 0;
  int64_t pageCount = 0;
  std::optional<std::string> sourceUrl;
  int64_t durationMs = 0;
  std::optional<Millis> lastUsedAt;
  std::optional<Millis> deletedAt;
};

// What committed changes of boards ask of the board socket: ops to fan out (each with its
// board), tabs whose students must leave (hidden or removed; a removed tab's staff too), and a
// showcase that ended (its viewers leave).
struct BoardChanges {
  struct Published {
    std::string boardId;
    v1::OpBroadcast broadcast;
  };
  std::vector<Published> ops;
  std::vector<std::string> hiddenTabs;
  std::vector<std::string> removedTabs;
  struct EndedShowcase {
    std::string workspaceId;
    std::string ownerId;
  };
  std::optional<EndedShowcase> endedShowcase;

  bool empty() const { return ops.empty() && hiddenTabs.empty() && removedTabs.empty() && !endedShowcase; }
};

// Links a teacher may add as media: an http or https address with a host, without spaces or
// control characters, at most `MEDIA_LINK_MAX` characters. A video site's address is YOUTUBE,
// any other WEB; nullopt for anything else.
inline constexpr std::size_t MEDIA_LINK_MAX = 2048;
std::optional<std::string> mediaLinkKind(const std::string& url);

std::optional<MaterialRecord> materialOf(const Database& db, const std::string& materialId);

std::optional<TabRead> readTab(const Database& db, const std::string& boardId);
std::optional<ShareRead> readShare(const Database& db, const std::string& shareId);
std::optional<WorkspaceRead> readWorkspace(const Database& db, const std::string& workspaceId, const std::string& pageId);

// What the class board allows a student's op on `tab` made with `stageBaseSeq` applied.
std::optional<TabWrite> readTabWrite(const Database& db, const BoardRecord& tab, uint64_t stageBaseSeq, Millis now);

// The tabs of a board in strip order (tab index, then id), removed ones included.
std::vector<BoardRecord> tabsOf(const Database& db, const std::string& parentId, Millis now);
// The playback of each media tab of a board that is not removed and has played.
std::vector<v1::TabPlayback> playbacksOf(const Database& db, const std::string& parentId);

// Appends an op the server writes by itself to a board's log at the board's next seq, inside
// the caller's transaction: `plan` fills the op's canonical form and its change to the board for
// that seq. The board held in memory must be dropped once the transaction commits.
using ServerOpPlan = std::function<BoardDelta(uint64_t seq, v1::Op& op)>;
BoardChanges::Published appendServerOp(Database& db, const std::string& boardId, v1::Op op, const std::string& uid,
                                       Millis now, const ServerOpPlan& plan);
// `TabsChanged{tab}` into the parent's log.
BoardChanges::Published appendTabsChanged(Database& db, const std::string& parentId, const std::string& tabId,
                                          const std::string& uid, Millis now);

// A tab hidden or shown by its own SetBoardVisible (committed): its parent hears it. Own
// transaction.
BoardChanges tabVisibilityChanged(Database& db, const BoardRecord& tab, bool visible, const std::string& uid, Millis now);

// Adding a material as a tab of `parent` (hidden from students): the same idempotency key again,
// or a material that already has a tab there, answers that tab. A refusal is its reason
// (MATERIAL_GONE, TAB_LIMIT). Own transaction.
struct TabAdded {
  std::string tabId;
  BoardChanges changes;
};
std::variant<TabAdded, std::string> addMaterialTab(Database& db, const BoardRecord& parent, const MaterialRecord& material,
                                                   const std::string& idempotencyKey, const std::string& uid, Millis now);

// Removing a tab: marked removed, a stage showing it goes back to the class board (a playing
// tab paused where it stood), and the parent hears it. Removing it again changes nothing. Own
// transaction.
BoardChanges removeMaterialTab(Database& db, const BoardRecord& tab, const std::string& uid, Millis now);

// The session's screen board (made on first use as a tab of the class board, visible) with a
// page for the share round; the page is added through the screen board's log. Own transaction.
struct ScreenBoard {
  std::string boardId;
  BoardChanges changes;
};
ScreenBoard ensureScreenBoard(Database& db, const BoardRecord& classBoard, const ShareRead& share, const std::string& uid,
                              Millis now);

}  // namespace norvanta::server
