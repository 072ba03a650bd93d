// The class board's sources over the board socket: material tabs shown, hidden, put on the
// stage and removed, what late joiners are told in HelloOk, media playback and the pause left
// when the stage moves away, showcases and their viewers, screen-share rounds, and the ops
// refused with nothing stored.
#include <google/protobuf/util/time_util.h>
#include <gtest/gtest.h>

#include "board_store/material_tabs.h"
#include "boards/collab_server_fixture.h"
#include "boards/collab_test_client.h"
#include "http/ws_close_codes.h"

using namespace norvanta::server;
using namespace norvanta::server::testing;
using namespace std::chrono_literals;
namespace v1 = norvanta::collab::v1;
using Frame = v1::ServerFrame;
using google::protobuf::util::TimeUtil;

namespace {

// An op that carries only its id. The helpers below each fill in one kind on top of it.
v1::Op boardOp(const std::string& opId) {
  v1::Op op;
  op.set_op_id(opId);
  return op;
}

v1::Op stageTo(const std::string& opId, const std::string& boardId) {
  auto op = boardOp(opId);
  op.mutable_set_stage_source()->set_board_id(boardId);
  return op;
}

v1::Op visible(const std::string& opId, bool on) {
  auto op = boardOp(opId);
  op.mutable_set_board_visible()->set_visible(on);
  return op;
}

v1::Op play(const std::string& opId, const std::string& tabId, uint64_t positionMs) {
  auto op = boardOp(opId);
  op.mutable_set_playback()->set_board_id(tabId);
  op.mutable_set_playback()->set_state(v1::PLAYBACK_STATE_PLAYING);
  op.mutable_set_playback()->set_position_ms(positionMs);
  return op;
}

// Only the x position and the width vary, with y fixed at 1000 and the height at 5000. The tests
// expect x 1000 with width 6000 to be accepted, and x 9000 with width 2000 to be refused.
v1::Op frame(const std::string& opId, uint32_t x, uint32_t w) {
  auto op = boardOp(opId);
  auto* f = op.mutable_set_stage_frame()->mutable_frame();
  f->set_x(x);
  f->set_y(1000);
  f->set_w(w);
  f->set_h(5000);
  return op;
}

// Each test gets its own server on a fresh database in a temporary directory. On the server
// thread, setup finds the lesson running at kCollabNow whose subject has an assistant, and keeps
// its session, subject, lead teacher and assistant. It then makes sure the session's shared class
// board exists and seats the class's first two students in the room.
class StageTest : public ::testing::Test {
 protected:
  StageTest() {
    // A request id makes the directory unique, so tests never share a database file.
    dir_ = std::filesystem::temp_directory_path() / ("stage-test-" + newRequestId());
    std::filesystem::create_directories(dir_);
    CollabOptions options;
    // This sets how often the server checks sessions, every 200 ms here.
    options.sessionCheckEvery = 200ms;
    server_ = std::make_unique<CollabServer>(dir_ / "school.sqlite3", options);
    server_->onServer([&] {
      // The lesson going on now, which has an assistant, and two of its students in the room.
      auto row = db().prepare(
          "SELECT l.id, l.subject_id, s.main_teacher_id, s.assistant_id FROM lessons l JOIN subjects s ON "
          "s.id = l.subject_id WHERE s.assistant_id IS NOT NULL AND l.starts_at <= ?1 AND ?1 < l.ends_at "
          "ORDER BY l.starts_at LIMIT 1");
      row.bind(1, kCollabNow);
      // The rest of the setup reads this row, so the seeded data must hold such a lesson at
      // kCollabNow.
      EXPECT_TRUE(row.step());
      session_ = row.text(0);
      subject_ = row.text(1);
      lead_ = row.text(2);
      assistant_ = row.text(3);
      bool created = false;
      board_ = ensureSharedBoard(db(), session_, kCollabNow, created);
      auto students = db().prepare(
          "SELECT st.account_id FROM students st JOIN subjects su ON su.class_id = st.class_id WHERE su.id = ?1 "
          "ORDER BY st.account_id LIMIT 2");
      students.bind(1, subject_);
      while (students.step()) students_.push_back(students.text(0));
      // A seat in the session on device 'd' puts the student in the room at kCollabNow.
      for (const auto& id : students_) {
        db().prepare("INSERT INTO session_seats (session_id, account_id, device_id, joined_at) VALUES (?1, ?2, 'd', ?3)")
            .bindAll({session_, id, kCollabNow})
            .run();
      }
      return 0;
    });
  }
  ~StageTest() override {
    // The server is destroyed first, so the directory is removed only after the server that uses
    // its database is gone.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  Database& db() { return server_->db(); }

  // A material of the lesson's subject as a tab of the class board, added as GraphQL adds it
  // (hidden), then shown by staff on the tab's own board when `shown`.
  std::string addTab(const std::string& kind, bool shown) {
    const auto tabId = server_->onServer([&] {
      // A counter numbers the materials m-1, m-2 and so on, so repeated calls in one test never
      // clash.
      const std::string material = "m-" + std::to_string(++materials_);
      db().prepare(
            "INSERT INTO materials (id, subject_id, owner_id, file_name, kind, status, page_count, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'READY', 3, ?6)")
          .bindAll({material, subject_, lead_, material + ".file", kind, int64_t{kCollabNow}})
          .run();
      auto added = addMaterialTab(db(), board_, *materialOf(db(), material), "key-" + material, lead_, server_->now());
      // `std::get` throws if the call returned anything other than TabAdded, so a refused add
      // fails the test loudly.
      auto& tab = std::get<TabAdded>(added);
      // Publishing the changes is what makes connected clients hear the TabsChanged broadcast.
      server_->hub().publish(std::move(tab.changes));
      return tab.tabId;
    });
    if (shown) {
      // Showing is done as the lead on the tab's own board with a SetBoardVisible op, which is the
      // path staff use.
      auto staff = joined(tabId, lead_);
      EXPECT_TRUE(submit(*staff, visible("show-" + tabId, true)).has_ack());
    }
    return tabId;
  }

  std::unique_ptr<CollabTestClient> connected(const std::string& boardId, const std::string& account) {
    // Seated students connect with a student token for the student surface, and everyone else with
    // a bearer token. The token goes in the same header value as the subprotocol name.
    const bool student = std::find(students_.begin(), students_.end(), account) != students_.end();
    const std::string token = student ? "student." + server_->tokenOf(account, std::nullopt, kStudentSurface)
                                      : "bearer." + server_->tokenOf(account);
    auto client = std::make_unique<CollabTestClient>();
    EXPECT_TRUE(client->connect(server_->port(), token + ", norvanta.collab.v1").upgraded);
    // Nothing is read after hello, so callers can expect either a HelloOk or a close.
    client->hello(boardId);
    return client;
  }

  // A client of `account` that said hello on `boardId` and read its HelloOk.
  std::unique_ptr<CollabTestClient> joined(const std::string& boardId, const std::string& account, v1::HelloOk* ok = nullptr) {
    auto client = connected(boardId, account);
    const auto first = client->nextContent();
    EXPECT_TRUE(first && first->has_hello_ok()) << (first ? first->ShortDebugString() : "nothing");
    if (ok && first) *ok = first->hello_ok();
    return client;
  }

  // A fresh connection to the class board as `account` shows what a late joiner is told at this
  // moment.
  v1::HelloOk helloOk(const std::string& account) {
    v1::HelloOk ok;
    joined(board_.id, account, &ok);
    return ok;
  }

  // Sends an op and answers the Ack or Reject that follows.
  Frame submit(CollabTestClient& client, const v1::Op& op) {
    client.op(op);
    // Broadcasts and other frames that arrive first are skipped. If the stream ends without an
    // answer, an empty Frame is returned, which has neither an Ack nor a Reject.
    while (auto next = client.nextContent()) {
      if (next->has_ack() || next->has_reject()) return *next;
    }
    return Frame();
  }

  v1::RejectReason refused(CollabTestClient& client, const v1::Op& op) {
    const auto answer = submit(client, op);
    EXPECT_TRUE(answer.has_reject()) << op.op_id() << ": " << answer.ShortDebugString();
    // On a missing reject, the default reason is returned after the failed expectation.
    return answer.reject().reason();
  }

  // The next op broadcast a client hears.
  v1::OpBroadcast heard(CollabTestClient& client) {
    const auto next = client.nextOf(Frame::kOpBroadcast);
    EXPECT_TRUE(next);
    return next ? next->op_broadcast() : v1::OpBroadcast();
  }

  // Reads until the server closes the connection; its close code (0 = still open).
  unsigned closedWith(CollabTestClient& client, std::chrono::milliseconds wait = 3000ms) {
    if (!client.waitClosed(wait)) return 0;
    // The close code that was read and the code in the Close frame itself must match.
    EXPECT_EQ(client.closeFrameCode(), client.closeCode()) << "the Close frame names the same code";
    return client.closeCode();
  }

  std::filesystem::path dir_;
  std::unique_ptr<CollabServer> server_;
  std::string session_, subject_, lead_, assistant_;
  std::vector<std::string> students_;
  BoardRecord board_;
  // Numbers the materials added by this test.
  int materials_ = 0;
};

}  // namespace

TEST_F(StageTest, ATabOnStageIsWhatLateJoinersAreToldAndRefusedStageOpsStoreNothing) {
  auto lead = joined(board_.id, lead_);
  const std::string tab = addTab("PDF", false);
  // Adding a tab hidden still broadcasts TabsChanged to the class board.
  EXPECT_EQ(heard(*lead).op().tabs_changed().tab_board_id(), tab) << "the added tab";
  auto student = joined(board_.id, students_[0]);

  // A hidden tab cannot be put on stage, even by the lead.
  EXPECT_EQ(refused(*lead, stageTo("hidden", tab)), v1::REJECT_REASON_NO_PERMISSION) << "a tab still hidden";
  auto staffOnTab = joined(tab, lead_);
  ASSERT_TRUE(submit(*staffOnTab, visible("show", true)).has_ack());
  EXPECT_EQ(heard(*lead).op().tabs_changed().tab_board_id(), tab) << "the shown tab";
  EXPECT_EQ(heard(*student).op().tabs_changed().tab_board_id(), tab) << "students hear it too";

  EXPECT_EQ(refused(*student, stageTo("by-student", tab)), v1::REJECT_REASON_NO_PERMISSION);
  EXPECT_EQ(refused(*lead, stageTo("unknown", "no-such-tab")), v1::REJECT_REASON_NO_PERMISSION);
  auto serverOnly = stageTo("server-only", tab);
  // A screen board id can only be filled by the server, so an op that carries one is refused.
  serverOnly.mutable_set_stage_source()->set_screen_board_id("screen");
  EXPECT_EQ(refused(*lead, serverOnly), v1::REJECT_REASON_NO_PERMISSION);
  // The frame runs past the right edge, and that refusal carries no specific reason.
  EXPECT_EQ(refused(*lead, frame("too-wide", 9000, 2000)), v1::REJECT_REASON_UNSPECIFIED);
  EXPECT_EQ(refused(*staffOnTab, stageTo("on-the-tab", tab)), v1::REJECT_REASON_NO_PERMISSION) << "class board only";
  {
    const auto ok = helloOk(assistant_);
    // The head seq is 2 because only the two TabsChanged ops were stored. None of the six refusals
    // took a seq.
    EXPECT_EQ(ok.head_seq(), 2u) << "the two TabsChanged, nothing of the refusals";
    EXPECT_FALSE(ok.has_stage());
  }

  const auto projected = submit(*lead, stageTo("project", tab));
  ASSERT_TRUE(projected.has_ack());
  const auto seen = heard(*student);
  EXPECT_EQ(seen.op().set_stage_source().board_id(), tab);
  EXPECT_EQ(seen.uid(), lead_);
  ASSERT_TRUE(submit(*lead, frame("window", 1000, 6000)).has_ack());
  {
    const auto ok = helloOk(students_[1]);
    ASSERT_TRUE(ok.has_stage());
    EXPECT_EQ(ok.stage().board_id(), tab);
    EXPECT_EQ(ok.stage().by_uid(), lead_);
    // The stage keeps the seq of the op that set the source. The later frame op changes the window
    // without moving this seq.
    EXPECT_EQ(ok.stage().seq(), projected.ack().seq());
    EXPECT_EQ(ok.stage().frame().w(), 6000u);
  }
  v1::HelloOk onTab;
  joined(tab, students_[1], &onTab);
  // A tab's HelloOk names its parent class board.
  EXPECT_EQ(onTab.parent_board_id(), board_.id);
  EXPECT_FALSE(onTab.has_stage()) << "a tab has no stage of its own";

  // Back to the board: a new source clears the window.
  ASSERT_TRUE(submit(*lead, stageTo("back", board_.id)).has_ack());
  const auto ok = helloOk(lead_);
  EXPECT_EQ(ok.stage().board_id(), board_.id);
  // A new source starts with no window, so the frame set for the tab does not carry over.
  EXPECT_FALSE(ok.stage().has_frame());
}

TEST_F(StageTest, HidingATabSendsItsStudentsAwayWith4411AndTellsTheClassBoard) {
  const std::string tab = addTab("PPTX", true);
  auto lead = joined(board_.id, lead_);
  auto student = joined(tab, students_[0]);
  auto assistant = joined(tab, assistant_);
  auto staffOnTab = joined(tab, lead_);

  ASSERT_TRUE(submit(*staffOnTab, visible("hide", false)).has_ack());
  // Students on the tab are closed with CLOSE_TAB_HIDDEN. Staff on the tab stay and hear the op,
  // and the class board hears TabsChanged.
  EXPECT_EQ(closedWith(*student), CLOSE_TAB_HIDDEN);
  EXPECT_TRUE(heard(*assistant).op().has_set_board_visible()) << "staff stay on a hidden tab";
  EXPECT_EQ(heard(*lead).op().tabs_changed().tab_board_id(), tab);

  // The hidden tab is not the student's to open again until it is shown.
  auto again = connected(tab, students_[0]);
  // While the tab is hidden, a student's new connection to it is closed as if the board did not
  // exist.
  EXPECT_EQ(closedWith(*again), CLOSE_BOARD_NOT_FOUND);
  ASSERT_TRUE(submit(*staffOnTab, visible("show", true)).has_ack());
  joined(tab, students_[0]);
}

TEST_F(StageTest, PlaybackIsStaffsOnTheMediaTabOnStageAndPausesWhenTheStageMovesAway) {
  const std::string video = addTab("YOUTUBE", true);
  const std::string document = addTab("PDF", true);
  auto lead = joined(board_.id, lead_);
  auto student = joined(board_.id, students_[0]);
  EXPECT_EQ(refused(*lead, play("not-on-stage", video, 0)), v1::REJECT_REASON_NO_PERMISSION);
  ASSERT_TRUE(submit(*lead, stageTo("video", video)).has_ack());

  EXPECT_EQ(refused(*student, play("by-student", video, 0)), v1::REJECT_REASON_NO_PERMISSION);
  auto stamped = play("stamped", video, 0);
  *stamped.mutable_set_playback()->mutable_at() = TimeUtil::MillisecondsToTimestamp(kCollabNow);
  // A client may not fill in `at`, because the server stamps it. A play command for a tab that is
  // not on stage is refused as well.
  EXPECT_EQ(refused(*lead, stamped), v1::REJECT_REASON_NO_PERMISSION) << "`at` is the server's";
  EXPECT_EQ(refused(*lead, play("another-tab", document, 0)), v1::REJECT_REASON_NO_PERMISSION);
  EXPECT_EQ(helloOk(lead_).playbacks_size(), 0) << "nothing stored by the refusals";

  const auto played = submit(*lead, play("play", video, 1'000));
  ASSERT_TRUE(played.has_ack());
  ASSERT_TRUE(played.ack().has_canonical()) << "the server's time of the command";
  // The canonical op in the Ack carries the server's own time, which the client is meant to adopt.
  EXPECT_EQ(TimeUtil::TimestampToMilliseconds(played.ack().canonical().set_playback().at()), server_->now());
  {
    const auto ok = helloOk(students_[1]);
    ASSERT_EQ(ok.playbacks_size(), 1);
    EXPECT_EQ(ok.playbacks(0).board_id(), video);
    EXPECT_EQ(ok.playbacks(0).state(), v1::PLAYBACK_STATE_PLAYING);
    EXPECT_EQ(ok.playbacks(0).seq(), played.ack().seq());
  }

  server_->advance(2'500);
  const auto away = submit(*lead, stageTo("document", document));
  ASSERT_TRUE(away.has_ack());
  const auto ok = helloOk(students_[1]);
  ASSERT_EQ(ok.playbacks_size(), 1);
  EXPECT_EQ(ok.playbacks(0).state(), v1::PLAYBACK_STATE_PAUSED);
  // The video started at 1000 ms and played for 2500 ms before the stage moved, giving 3500. The
  // pause takes the seq of the stage change that caused it.
  EXPECT_EQ(ok.playbacks(0).position_ms(), 3'500u) << "where it stood when the class left it";
  EXPECT_EQ(ok.playbacks(0).seq(), away.ack().seq());
}

TEST_F(StageTest, RemovingTheLiveTabMovesTheStageBackAndClosesItsConnections) {
  const std::string video = addTab("AUDIO", true);
  auto lead = joined(board_.id, lead_);
  ASSERT_TRUE(submit(*lead, stageTo("video", video)).has_ack());
  ASSERT_TRUE(submit(*lead, play("play", video, 0)).has_ack());
  auto classStudent = joined(board_.id, students_[0]);
  auto onTab = joined(video, students_[1]);
  auto staffOnTab = joined(video, assistant_);

  server_->onServer([&] {
    // The remover is the assistant. The server's stage-back op is therefore credited to them and
    // heard before the TabsChanged for the removal.
    server_->hub().publish(removeMaterialTab(db(), *loadBoard(db(), video, server_->now()), assistant_, server_->now()));
    return 0;
  });
  const auto back = heard(*classStudent);
  EXPECT_EQ(back.op().set_stage_source().board_id(), board_.id);
  EXPECT_EQ(back.uid(), assistant_);
  EXPECT_EQ(heard(*classStudent).op().tabs_changed().tab_board_id(), video);
  // Students on the removed tab are closed with CLOSE_TAB_HIDDEN, while staff on it get
  // CLOSE_BOARD_NOT_FOUND.
  EXPECT_EQ(closedWith(*onTab), CLOSE_TAB_HIDDEN);
  EXPECT_EQ(closedWith(*staffOnTab), CLOSE_BOARD_NOT_FOUND);

  // The class board goes on from the server's ops; the removed tab is gone for everyone.
  const auto ok = helloOk(lead_);
  EXPECT_EQ(ok.stage().board_id(), board_.id);
  EXPECT_EQ(ok.stage().seq(), back.seq());
  // The removal stored two ops, the stage move at `back.seq` and the TabsChanged right after it.
  // The removed tab's playback is dropped too.
  EXPECT_EQ(ok.head_seq(), back.seq() + 1);
  EXPECT_EQ(ok.playbacks_size(), 0);
  EXPECT_EQ(closedWith(*connected(video, lead_)), CLOSE_BOARD_NOT_FOUND);
  ASSERT_TRUE(submit(*lead, stageTo("after", board_.id)).has_ack()) << "ops go on at the next seq";
  EXPECT_EQ(refused(*lead, stageTo("removed", video)), v1::REJECT_REASON_NO_PERMISSION);
}

TEST_F(StageTest, AShowcaseIsToldToLateJoinersAndItsViewersLeaveWhenItEnds) {
  const std::string& owner = students_[0];
  const std::string& viewer = students_[1];
  // A student's workspace in this session, whose open page is the second of its two pages,
  // work-p2.
  server_->onServer([&] {
    db().prepare(
          "INSERT INTO boards (id, session_id, kind, current_page_id, owner_id, created_at) "
          "VALUES ('work', ?1, 'WORKSPACE', 'work-p2', ?2, ?3)")
        .bindAll({session_, owner, int64_t{kCollabNow}})
        .run();
    db().prepare("INSERT INTO board_pages (board_id, id, idx) VALUES ('work', 'work-p1', 0), ('work', 'work-p2', 1)").run();
    return 0;
  });
  auto lead = joined(board_.id, lead_);
  auto student = joined(board_.id, viewer);
  auto showcase = boardOp("show");
  showcase.mutable_set_showcase()->set_workspace_id("work");
  showcase.mutable_set_showcase()->set_show_name(true);

  EXPECT_EQ(refused(*student, showcase), v1::REJECT_REASON_NO_PERMISSION);
  auto unknown = showcase;
  unknown.mutable_set_showcase()->set_workspace_id("nobody's");
  EXPECT_EQ(refused(*lead, unknown), v1::REJECT_REASON_NO_PERMISSION);
  auto badPage = showcase;
  badPage.mutable_set_showcase()->set_page_id("no-page");
  // A page the workspace does not have gives UNKNOWN_PAGE rather than NO_PERMISSION.
  EXPECT_EQ(refused(*lead, badPage), v1::REJECT_REASON_UNKNOWN_PAGE);

  const auto shown = submit(*lead, showcase);
  ASSERT_TRUE(shown.has_ack());
  // With no page named, the server fills in the owner's current page and the owner's uid.
  EXPECT_EQ(shown.ack().canonical().set_showcase().page_id(), "work-p2") << "the page its owner has open";
  EXPECT_EQ(shown.ack().canonical().set_showcase().owner_uid(), owner);
  const auto ok = helloOk(viewer);
  EXPECT_EQ(ok.showcase().workspace_id(), "work");
  EXPECT_EQ(ok.showcase().by_uid(), lead_);
  EXPECT_TRUE(ok.showcase().show_name());

  auto watching = joined("work", viewer);
  auto own = joined("work", owner);
  auto stop = boardOp("stop");
  stop.mutable_set_showcase();
  ASSERT_TRUE(submit(*lead, stop).has_ack());
  EXPECT_EQ(closedWith(*watching), CLOSE_SHOWCASE_ENDED);
  // The owner's connection stays open for the full 300 ms wait, and a result of 0 means it was
  // never closed.
  EXPECT_EQ(closedWith(*own, 300ms), 0u) << "the owner keeps their work";
  EXPECT_FALSE(helloOk(lead_).has_showcase());
}

TEST_F(StageTest, AScreenShareRoundGoesOnStageThroughTheSessionsScreenBoard) {
  auto lead = joined(board_.id, lead_);
  server_->onServer([&] {
    db().prepare("INSERT INTO screen_shares (id, session_id, sharer_id, started_at) VALUES ('round-1', ?1, ?2, ?3)")
        .bindAll({session_, assistant_, int64_t{kCollabNow}})
        .run();
    return 0;
  });
  auto toShare = boardOp("share");
  toShare.mutable_set_stage_source()->set_share_id("round-1");
  // The round is open, but the session has no screen board yet, so it cannot go on stage.
  EXPECT_EQ(refused(*lead, toShare), v1::REJECT_REASON_NO_PERMISSION) << "no screen board yet";

  // Creating the screen board returns changes that must be published for clients to hear the new
  // tab.
  const auto screen = server_->onServer([&] {
    auto made = ensureScreenBoard(db(), board_, *readShare(db(), "round-1"), lead_, server_->now());
    server_->hub().publish(std::move(made.changes));
    return made.boardId;
  });
  EXPECT_EQ(heard(*lead).op().tabs_changed().tab_board_id(), screen);
  toShare.set_op_id("share-again");
  const auto shared = submit(*lead, toShare);
  ASSERT_TRUE(shared.has_ack());
  // The Ack's canonical op is filled in by the server with the sharer and the screen board.
  EXPECT_EQ(shared.ack().canonical().set_stage_source().share_uid(), assistant_);
  EXPECT_EQ(shared.ack().canonical().set_stage_source().screen_board_id(), screen);
  const auto ok = helloOk(students_[0]);
  EXPECT_EQ(ok.stage().board_id(), screen);
  EXPECT_EQ(ok.stage().share_id(), "round-1");
  EXPECT_EQ(ok.stage().share_uid(), assistant_);

  // The next round has a page of its own on the same board; a stopped round cannot go on stage.
  auto onScreen = joined(screen, lead_);
  server_->onServer([&] {
    db().prepare("UPDATE screen_shares SET stopped_at = ?1 WHERE id = 'round-1'").bind(1, int64_t{kCollabNow}).run();
    db().prepare("INSERT INTO screen_shares (id, session_id, sharer_id, started_at) VALUES ('round-2', ?1, ?2, ?3)")
        .bindAll({session_, lead_, int64_t{kCollabNow}})
        .run();
    // A second round reuses the same screen board and adds a page for it, which clients on that
    // board hear as AddPage followed by SetCurrentPage.
    auto made = ensureScreenBoard(db(), board_, *readShare(db(), "round-2"), lead_, server_->now());
    EXPECT_EQ(made.boardId, screen);
    server_->hub().publish(std::move(made.changes));
    return 0;
  });
  const auto page = heard(*onScreen);
  EXPECT_EQ(page.op().add_page().share_id(), "round-2");
  EXPECT_EQ(heard(*onScreen).op().set_current_page().page_id(), page.op().page_id());
  toShare.set_op_id("stopped");
  // Round 1 is now stopped, so it is refused even though its screen board exists.
  EXPECT_EQ(refused(*lead, toShare), v1::REJECT_REASON_NO_PERMISSION);
}

TEST_F(StageTest, AStudentWritesOnATabByTheClassBoardsLeaveWhileTheTabIsOnStage) {
  const std::string tab = addTab("PDF", true);
  auto lead = joined(board_.id, lead_);
  auto writers = boardOp("writers");
  // Permission is granted on the class board. The tab has no writer list of its own in this test.
  writers.mutable_set_permission()->add_writers(students_[0]);
  ASSERT_TRUE(submit(*lead, writers).has_ack());
  v1::HelloOk ok;
  auto writer = joined(tab, students_[0], &ok);
  EXPECT_FALSE(ok.can_write()) << "the tab is not on stage";
  auto other = joined(tab, students_[1]);
  int n = 0;
  // Each call gives a new op id, object id and z key, so every stroke is a distinct object on the
  // tab's current page. `stageBaseSeq` is the stage seq the writer believes is current.
  const auto stroke = [&](uint64_t stageBaseSeq) {
    v1::Op op = boardOp("stroke-" + std::to_string(++n));
    op.set_page_id(ok.current_page_id());
    op.set_stage_base_seq(stageBaseSeq);
    auto* object = op.mutable_add_object()->mutable_object();
    object->set_id("object-" + std::to_string(n));
    object->set_type(v1::OBJECT_TYPE_STROKE);
    object->set_z_key("k" + std::to_string(n));
    for (int v : {10, 10, 5, 5}) object->mutable_props()->add_points(v);
    return op;
  };

  EXPECT_EQ(refused(*writer, stroke(0)), v1::REJECT_REASON_NO_PERMISSION);
  const uint64_t onStage = submit(*lead, stageTo("tab", tab)).ack().seq();
  ASSERT_GT(onStage, 0u);
  // With a base seq equal to the seq that put the tab on stage, the class board's writer may draw
  // on the tab.
  EXPECT_TRUE(submit(*writer, stroke(onStage)).has_ack());
  EXPECT_EQ(refused(*other, stroke(onStage)), v1::REJECT_REASON_NO_PERMISSION) << "not a writer of the class board";
  v1::HelloOk again;
  joined(tab, students_[0], &again);
  EXPECT_TRUE(again.can_write());

  const uint64_t back = submit(*lead, stageTo("board", board_.id)).ack().seq();
  // After the stage moves back, a stroke based on the old stage seq is still accepted, while one
  // based on 0 or on the new stage seq is refused.
  EXPECT_TRUE(submit(*writer, stroke(onStage)).has_ack()) << "made while the tab was on stage";
  EXPECT_EQ(refused(*writer, stroke(0)), v1::REJECT_REASON_NO_PERMISSION) << "judged by the stage now";
  EXPECT_EQ(refused(*writer, stroke(back)), v1::REJECT_REASON_NO_PERMISSION) << "made after the stage moved";
}
