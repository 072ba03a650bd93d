// The class board's source rules that need no storage: which stage source, playback and
// showcase a staff op may name, playback positions and the pause left behind, and which links
// are media.
#include <google/protobuf/util/time_util.h>
#include <gtest/gtest.h>

#include "board_store/material_tabs.h"
#include "board_store/stage_rules.h"

using namespace norvanta::server;
namespace v1 = norvanta::collab::v1;
using google::protobuf::util::TimeUtil;

namespace {

// The class board of session s1, of kind BOARD with no parent and no stage, is the board every op
// in these tests is judged on.
BoardRecord classBoard() {
  BoardRecord board;
  board.id = "class";
  board.sessionId = "s1";
  board.kind = "BOARD";
  return board;
}

// A tab whose parent is the class board, of kind MATERIAL and not removed. Only its visibility and
// material kind vary.
TabRead tab(const std::string& id, bool visible, const std::string& materialKind = "PDF") {
  return TabRead{id, "class", "MATERIAL", visible, false, materialKind, std::nullopt};
}

// A playback entry for the tab "video" with seq 4, stamped at `at` milliseconds.
v1::TabPlayback playback(v1::PlaybackState state, uint64_t positionMs, Millis at) {
  v1::TabPlayback p;
  p.set_board_id("video");
  p.set_state(state);
  p.set_position_ms(positionMs);
  *p.mutable_at() = TimeUtil::MillisecondsToTimestamp(at);
  p.set_seq(4);
  return p;
}

}  // namespace

// A tab is accepted only when it is shown, not removed, of kind MATERIAL, and a child of this
// board. A share round is accepted only when it is open, belongs to session s1, and has a screen
// board. An empty op names no source and is refused.
TEST(StageRules, StageSourcesAreTheBoardItselfItsShownTabsAndOpenShareRounds) {
  auto removed = tab("t", true);
  removed.removed = true;
  auto otherParent = tab("t", true);
  otherParent.parentId = "elsewhere";
  auto screen = tab("t", true);
  screen.kind = "SCREEN";
  const ShareRead open{"sh", "s1", "teacher", true, "screen"};
  ShareRead stopped = open;
  stopped.open = false;
  ShareRead otherSession = open;
  otherSession.sessionId = "s2";
  ShareRead noScreenBoard = open;
  noScreenBoard.screenBoardId.clear();

  v1::SetStageSource toBoard, toTab, toShare, empty;
  toBoard.set_board_id("class");
  toTab.set_board_id("t");
  toShare.set_share_id("sh");
  struct Case {
    const char* name;
    v1::SetStageSource op;
    std::optional<TabRead> tab;
    std::optional<ShareRead> share;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the class board", toBoard, std::nullopt, std::nullopt, true},
      {"a shown tab", toTab, tab("t", true), std::nullopt, true},
      {"a hidden tab", toTab, tab("t", false), std::nullopt, false},
      {"an unknown tab", toTab, std::nullopt, std::nullopt, false},
      {"a removed tab", toTab, removed, std::nullopt, false},
      {"a tab of another board", toTab, otherParent, std::nullopt, false},
      {"the screen board by id", toTab, screen, std::nullopt, false},
      {"an open share round", toShare, std::nullopt, open, true},
      {"a stopped share round", toShare, std::nullopt, stopped, false},
      {"a round of another session", toShare, std::nullopt, otherSession, false},
      {"a round without a screen board", toShare, std::nullopt, noScreenBoard, false},
      {"no source at all", empty, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto refusal = stageSourceRefusal(classBoard(), c.op, c.tab, c.share);
    // An empty refusal means the op was accepted, and every refusal in this table is
    // NO_PERMISSION.
    EXPECT_EQ(!refusal, c.accepted) << c.name;
    if (refusal) {
      EXPECT_EQ(*refusal, v1::REJECT_REASON_NO_PERMISSION) << c.name;
    }
  }
  // Only the class board has a stage.
  auto tabBoard = classBoard();
  tabBoard.kind = "MATERIAL";
  tabBoard.parentBoardId = "class";
  // The board being a MATERIAL tab is enough for a refusal, even when the op names the class board
  // itself.
  EXPECT_TRUE(stageSourceRefusal(tabBoard, toBoard, std::nullopt, std::nullopt));
}

// Playback is accepted only when the board's stage names that tab without a share id, and the
// tab's material kind is one that plays, as YOUTUBE and AUDIO do here and PDF does not. A missing
// tab is refused.
TEST(StageRules, PlaybackIsForTheMediaTabOnStageOnly) {
  auto onStage = classBoard();
  onStage.stage.emplace();
  onStage.stage->set_board_id("video");
  auto onBoard = classBoard();
  onBoard.stage.emplace();
  onBoard.stage->set_board_id("class");
  auto sharing = onStage;
  // This keeps the video's board id on stage but adds a share id, so the class sees the share, not
  // the video.
  sharing.stage->set_share_id("sh");
  v1::SetPlayback play;
  play.set_board_id("video");
  play.set_state(v1::PLAYBACK_STATE_PLAYING);
  struct Case {
    const char* name;
    BoardRecord board;
    std::optional<TabRead> tab;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the video on stage", onStage, tab("video", true, "YOUTUBE"), true},
      {"audio and web pages play too", onStage, tab("video", true, "AUDIO"), true},
      {"a document tab does not play", onStage, tab("video", true, "PDF"), false},
      {"the class sees the board", onBoard, tab("video", true, "YOUTUBE"), false},
      {"the class sees a screen share", sharing, tab("video", true, "YOUTUBE"), false},
      {"never switched", classBoard(), tab("video", true, "YOUTUBE"), false},
      {"a tab that is not there", onStage, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(!playbackRefusal(c.board, play, c.tab), c.accepted) << c.name;
}

TEST(StageRules, AShowcaseNamesAWorkspaceOfTheSessionWithAPageToShow) {
  const WorkspaceRead work{"w", "s1", "WORKSPACE", "student", "p1"};
  auto otherSession = work;
  otherSession.sessionId = "s2";
  auto notAWorkspace = work;
  notAWorkspace.kind = "BOARD";
  auto noPage = work;
  noPage.pageId.clear();
  v1::SetShowcase show, stop;
  show.set_workspace_id("w");
  struct Case {
    const char* name;
    v1::SetShowcase op;
    std::optional<WorkspaceRead> workspace;
    std::optional<v1::RejectReason> refusal;
  };
  // Stopping, which is a SetShowcase with no workspace, needs nothing loaded and is accepted. A
  // workspace with no page to show gives UNKNOWN_PAGE, and every other failure gives
  // NO_PERMISSION.
  const std::vector<Case> cases = {
      {"a workspace of the session", show, work, std::nullopt},
      {"stopping", stop, std::nullopt, std::nullopt},
      {"an unknown workspace", show, std::nullopt, v1::REJECT_REASON_NO_PERMISSION},
      {"another session's workspace", show, otherSession, v1::REJECT_REASON_NO_PERMISSION},
      {"a board that is no workspace", show, notAWorkspace, v1::REJECT_REASON_NO_PERMISSION},
      {"a page that is not one of its live pages", show, noPage, v1::REJECT_REASON_UNKNOWN_PAGE},
  };
  for (const auto& c : cases) EXPECT_EQ(showcaseRefusal(classBoard(), c.op, c.workspace), c.refusal) << c.name;
}

TEST(StageRules, PlaybackPositionsAndThePauseLeftWhenTheStageMovesAway) {
  const Millis at = 1'000'000;
  struct Case {
    const char* name;
    std::optional<v1::TabPlayback> current;
    Millis now;
    uint64_t position;               // where it stands at `now`
    std::optional<uint64_t> paused;  // the pause left behind, none = unchanged
  };
  // Playing moves on by the time elapsed since `at`: 5000 plus 2500 gives 7500. Paused and
  // unspecified states stay at their position. When `now` is earlier than `at`, no time has
  // elapsed, so the position stays at 5000 rather than dropping to 4960. Only a playing entry
  // leaves a pause behind when the stage moves away.
  const std::vector<Case> cases = {
      {"playing moves on with the server clock", playback(v1::PLAYBACK_STATE_PLAYING, 5'000, at), at + 2'500, 7'500, 7'500},
      {"paused stays", playback(v1::PLAYBACK_STATE_PAUSED, 5'000, at), at + 2'500, 5'000, std::nullopt},
      {"never started is paused at its position", playback(v1::PLAYBACK_STATE_UNSPECIFIED, 0, at), at + 10, 0, std::nullopt},
      {"a command stamped after now does not run backwards", playback(v1::PLAYBACK_STATE_PLAYING, 5'000, at), at - 40, 5'000,
       5'000},
      {"a tab that never played", std::nullopt, at, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.current) {
      EXPECT_EQ(playbackPositionAt(*c.current, c.now), c.position) << c.name;
    }
    // The seq passed in, 9, replaces the entry's own seq of 4. The pause is stamped at `now`, with
    // the position reached by then and the same tab id.
    const auto left = pausedWhenLeft(c.current, c.now, 9);
    ASSERT_EQ(left.has_value(), c.paused.has_value()) << c.name;
    if (!left) continue;
    EXPECT_EQ(left->state(), v1::PLAYBACK_STATE_PAUSED) << c.name;
    EXPECT_EQ(left->position_ms(), *c.paused) << c.name;
    EXPECT_EQ(TimeUtil::TimestampToMilliseconds(left->at()), c.now) << c.name;
    EXPECT_EQ(left->seq(), 9u) << c.name;
    EXPECT_EQ(left->board_id(), "video") << c.name;
  }
}

TEST(StageRules, MediaLinksAreHttpAddressesWithAHostAndVideoSitesAreTold) {
  struct Case {
    const char* url;
    std::optional<std::string> kind;
  };
  // Only http and https links with a host are accepted, and the host is taken after any user part
  // ending in '@'. A host counts as YouTube only when it is a YouTube domain or a subdomain of
  // one, compared without regard to case; hosts that merely contain the name stay WEB. Other
  // schemes, an empty host, spaces, newlines and underscores give no kind.
  const std::vector<Case> cases = {
      {"https://www.youtube.com/watch?v=abc", "YOUTUBE"},
      {"https://youtu.be/abc", "YOUTUBE"},
      {"HTTPS://M.YouTube.com/watch?v=abc", "YOUTUBE"},
      {"https://www.youtube-nocookie.com/embed/abc", "YOUTUBE"},
      {"https://notyoutube.com/watch", "WEB"},
      {"https://youtube.com.example.org/watch", "WEB"},
      {"https://user@youtube.com.evil.example/x", "WEB"},
      {"https://evil.example@youtube.com/x", "YOUTUBE"},
      {"http://example.org", "WEB"},
      {"http://[::1]:8080/page", "WEB"},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://example.org/a", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://exa mple.org", std::nullopt},
      {"https://example.org/\n", std::nullopt},
      {"https://ex_ample.org", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mediaLinkKind(c.url), c.kind) << c.url;
  // The prefix pushes this link past MEDIA_LINK_MAX characters, even though its path alone is
  // exactly that long.
  EXPECT_EQ(mediaLinkKind("https://example.org/" + std::string(MEDIA_LINK_MAX, 'a')), std::nullopt) << "too long";
}
