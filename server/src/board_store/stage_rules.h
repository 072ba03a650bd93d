#pragma once
// The rules of a class board's sources that need no storage: which stage source, playback and
// showcase a staff op may name (from what was read of its tab, share round or workspace), where
// a media tab's playback stands at a given time, and the pause a playing tab is left with when
// the stage moves away from it.
#include <optional>
#include <string>

#include "board_store/board_store.h"
#include "norvanta/collab/v1/sync.pb.h"
#include "util/clock.h"

namespace norvanta::server {

// Material tabs a board holds at most (removed ones not counted).
inline constexpr std::size_t MATERIAL_TAB_LIMIT = 10;

// Audio files, video-site and web links play; the other kinds are pages.
bool isMediaKind(const std::string& materialKind);

// A tab as the checks of a stage or playback op read it.
struct TabRead {
  std::string id;
  std::string parentId;
  std::string kind;  // MATERIAL or SCREEN
  bool visible = false;
  bool removed = false;
  std::string materialKind;  // empty for the screen board
  std::optional<v1::TabPlayback> playback;
};

// A screen-share round of a session, with the session's screen board when it has one.
struct ShareRead {
  std::string id;
  std::string sessionId;
  std::string sharerId;
  bool open = false;
  std::string screenBoardId;
};

// A workspace a showcase names: its session, owner, and the page the showcase lands on (the
// page asked for when live, else none; without a page asked for, the one its owner has open,
// else its first live page).
struct WorkspaceRead {
  std::string id;
  std::string sessionId;
  std::string kind;
  std::string ownerId;
  std::string pageId;
};

// What a student's op on a tab is judged by: the class board's permission table, and whether
// the tab is the stage source now or was by the latest `SetStageSource` the sender had applied
// (`Op.stage_base_seq`; 0 = now only).
struct TabWrite {
  PermTable perm;
  bool onStage = false;
};

// Whether a student may write on a tab: allowed to write on the class board, and the tab on its
// stage when the op was made.
bool mayWriteOnTab(const TabWrite& write, const std::string& uid);

// The class board: stage, showcase and playback ops are taken on it alone.
bool isClassBoard(const BoardRecord& board);

// The tab the class sees now: empty when it sees the board itself or a screen share.
std::string liveTabOf(const BoardRecord& board);

// Why a `SetStageSource` cannot be taken (nothing when it can): the board itself; one of its
// material tabs that is neither removed nor hidden (`tab`, as read); an open share round of the
// session whose screen board exists (`share`, as read).
std::optional<v1::RejectReason> stageSourceRefusal(const BoardRecord& board, const v1::SetStageSource& op,
                                                   const std::optional<TabRead>& tab,
                                                   const std::optional<ShareRead>& share);

// Why a `SetPlayback` cannot be taken: it must name a media tab of this board that is the stage
// source now.
std::optional<v1::RejectReason> playbackRefusal(const BoardRecord& board, const v1::SetPlayback& op,
                                                const std::optional<TabRead>& tab);

// Why a `SetShowcase` cannot be taken: stopping always can; otherwise it names a workspace of
// this session with a page to show (`workspace`, as read; a page asked for that is not one of
// its live pages leaves none).
std::optional<v1::RejectReason> showcaseRefusal(const BoardRecord& board, const v1::SetShowcase& op,
                                                const std::optional<WorkspaceRead>& workspace);

// Where a playback stands at `now`: playing, its position plus the time since its command;
// paused (or never started), its position.
uint64_t playbackPositionAt(const v1::TabPlayback& playback, Millis now);

// The playback a tab is left with when the stage moves away from it by the op at `seq`: a
// playing tab pauses where it stands; anything else stays as it is (none).
std::optional<v1::TabPlayback> pausedWhenLeft(const std::optional<v1::TabPlayback>& playback, Millis now, uint64_t seq);

}  // namespace norvanta::server
