/*
 * Applies the class board's storage-free rules. Each refusal check compares an op against the
 * board record and against the tab, share round or workspace its caller read, and returns a reject
 * reason or nothing. The playback helpers work out where a playing tab stands at a given time, and
 * the paused state it keeps when the stage leaves it.
 */
#include "board_store/stage_rules.h"

#include <google/protobuf/util/time_util.h>

namespace norvanta::server {

using google::protobuf::util::TimeUtil;

bool isMediaKind(const std::string& kind) { return kind == "AUDIO" || kind == "YOUTUBE" || kind == "WEB"; }

bool isClassBoard(const BoardRecord& board) { return board.kind == "BOARD"; }

bool mayWriteOnTab(const TabWrite& write, const std::string& uid) {
  // Both are needed: a student allowed to write on the class board still cannot write on a tab
  // that was not on stage.
  return write.onStage && mayWrite(BoardRole::Student, write.perm, uid);
}

std::string liveTabOf(const BoardRecord& board) {
  // Empty when there is no stage, when the stage is a share round, or when it is the board itself;
  // otherwise the id of the staged tab.
  if (!board.stage || !board.stage->share_id().empty() || board.stage->board_id() == board.id) return {};
  return board.stage->board_id();
}

std::optional<v1::RejectReason> stageSourceRefusal(const BoardRecord& board, const v1::SetStageSource& op,
                                                   const std::optional<TabRead>& tab,
                                                   const std::optional<ShareRead>& share) {
  if (!isClassBoard(board)) return v1::REJECT_REASON_NO_PERMISSION;
  switch (op.source_case()) {
    case v1::SetStageSource::kBoardId:
      if (op.board_id() == board.id) return std::nullopt;
      // A tab still hidden at commit is refused: the teacher's device shows it first.
      if (!tab || tab->id != op.board_id() || tab->parentId != board.id || tab->kind != "MATERIAL" || tab->removed ||
          !tab->visible) {
        return v1::REJECT_REASON_NO_PERMISSION;
      }
      return std::nullopt;
    case v1::SetStageSource::kShareId:
      // A share round of another session, a closed one, or one whose session has no screen board
      // is refused.
      if (!share || share->id != op.share_id() || share->sessionId != board.sessionId || !share->open ||
          share->screenBoardId.empty()) {
        return v1::REJECT_REASON_NO_PERMISSION;
      }
      return std::nullopt;
    default:
      return v1::REJECT_REASON_NO_PERMISSION;
  }
}

std::optional<v1::RejectReason> playbackRefusal(const BoardRecord& board, const v1::SetPlayback& op,
                                                const std::optional<TabRead>& tab) {
  // The tab must be the one on stage now. A media tab staged earlier but not now is refused.
  if (!isClassBoard(board) || op.board_id().empty() || liveTabOf(board) != op.board_id()) {
    return v1::REJECT_REASON_NO_PERMISSION;
  }
  if (!tab || tab->id != op.board_id() || tab->parentId != board.id || tab->removed || !isMediaKind(tab->materialKind)) {
    return v1::REJECT_REASON_NO_PERMISSION;
  }
  return std::nullopt;
}

std::optional<v1::RejectReason> showcaseRefusal(const BoardRecord& board, const v1::SetShowcase& op,
                                                const std::optional<WorkspaceRead>& workspace) {
  if (!isClassBoard(board)) return v1::REJECT_REASON_NO_PERMISSION;
  // An empty workspace id stops the showcase and needs no workspace read.
  if (op.workspace_id().empty()) return std::nullopt;
  if (!workspace || workspace->id != op.workspace_id() || workspace->kind != "WORKSPACE" ||
      workspace->sessionId != board.sessionId) {
    return v1::REJECT_REASON_NO_PERMISSION;
  }
  // A workspace that passes every other check but has no page to land on gets UNKNOWN_PAGE rather
  // than NO_PERMISSION.
  if (workspace->pageId.empty()) return v1::REJECT_REASON_UNKNOWN_PAGE;
  return std::nullopt;
}

uint64_t playbackPositionAt(const v1::TabPlayback& playback, Millis now) {
  if (playback.state() != v1::PLAYBACK_STATE_PLAYING) return playback.position_ms();
  const int64_t since = now - TimeUtil::TimestampToMilliseconds(playback.at());
  // Example: playing from 30000 ms, with its command 5000 ms ago, gives 35000. A command time
  // later than `now` adds nothing.
  return since > 0 ? playback.position_ms() + static_cast<uint64_t>(since) : playback.position_ms();
}

std::optional<v1::TabPlayback> pausedWhenLeft(const std::optional<v1::TabPlayback>& playback, Millis now, uint64_t seq) {
  if (!playback || playback->state() != v1::PLAYBACK_STATE_PLAYING) return std::nullopt;
  v1::TabPlayback paused = *playback;
  paused.set_state(v1::PLAYBACK_STATE_PAUSED);
  paused.set_position_ms(playbackPositionAt(*playback, now));
  *paused.mutable_at() = TimeUtil::MillisecondsToTimestamp(now);
  // The pause carries the seq of the op that moved the stage, with its position and time taken at
  // `now`.
  paused.set_seq(seq);
  return paused;
}

}  // namespace norvanta::server
