#pragma once
// The checks an op passes before it is committed, in the order clients rely on, as a pure
// function of the open board and what was read for the op beforehand.
#include <optional>
#include <string>

#include "board_store/open_board.h"
#include "board_store/op_rules.h"
#include "board_store/stage_rules.h"

namespace norvanta::server {

struct OpSubmitter {
  std::string boardId;
  std::string uid;
  BoardRole role = BoardRole::Staff;
  std::optional<int64_t> clockOffsetMs;  // server minus device clock, from the hello
  bool late = false;                     // the connection came back after a long outage
  int64_t helloAtMs = 0;                 // server time of its hello
};

// A page of another board that an `AddPage` links to, as read from the store.
struct LinkedPage {
  std::string sessionId;
  std::optional<int64_t> pageIdx;  // none when the board has no such page
};

// What an op's checks read besides the board.
struct OpReads {
  const collab::PageState* page = nullptr;  // the op's page, for a student's props
  std::optional<LinkedPage> link;           // an `AddPage` link's page
  std::optional<TabRead> tab;               // the tab a `SetStageSource` or `SetPlayback` names
  std::optional<TabRead> leaving;           // `SetStageSource`: the tab the class sees now
  std::optional<ShareRead> share;           // the share round a `SetStageSource` names
  std::optional<WorkspaceRead> workspace;   // the workspace a `SetShowcase` names
  std::optional<TabWrite> tabWrite;         // a student's op on a tab: what the class board allows
};

// A reason to refuse the op, or nothing when it may be committed. `late`: the op is a late flush.
std::optional<v1::RejectReason> checkOp(const OpenBoard& board, const OpSubmitter& sender, bool late, Millis now,
                                        const v1::Op& op, const std::string& pageId, const OpReads& reads);

}  // namespace norvanta::server
