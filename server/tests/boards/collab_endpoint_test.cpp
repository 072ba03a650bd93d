// The board socket end to end over loopback: hello and its closes, seq and acknowledgement
// order across connections, idempotent resends, the reject reasons and counts, canonical forms,
// what only staff may change on a student's object, rates, heartbeats, transient frames and who
// hears them, restarts and the two HTTP reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "board_store/op_commit.h"
#include "board_store/open_board.h"
#include "classroom/class_room.h"
#include "board_store/page_builder.h"
#include "boards/collab_server_fixture.h"
#include "boards/collab_test_client.h"
#include "realtime/rt_test_client.h"
#include "board_model/apply_op.h"
#include "board_model/page_snapshot.h"
#include "norvanta/collab/v1/collab.pb.h"

using namespace norvanta::server;
using namespace norvanta::server::testing;
using namespace std::chrono_literals;
namespace v1 = norvanta::collab::v1;
using Frame = v1::ServerFrame;

namespace {

v1::Op opOn(const std::string& pageId, const std::string& opId) {
  v1::Op op;
  op.set_op_id(opId);
  op.set_page_id(pageId);
  return op;
}

v1::Op addObject(const std::string& pageId, const std::string& opId, const std::string& objectId,
                 const std::string& zKey = "k0") {
  auto op = opOn(pageId, opId);
  auto* object = op.mutable_add_object()->mutable_object();
  object->set_id(objectId);
  object->set_type(v1::OBJECT_TYPE_STROKE);
  object->set_z_key(zKey);
  object->mutable_props()->set_color("blue");
  for (int v : {10, 10, 5, 5, 5, -2}) object->mutable_props()->add_points(v);
  return op;
}

// A stroke `id` on `pageId` made by a device that had applied the board up to `baseSeq`.
v1::Op strokeMadeAt(const std::string& pageId, const std::string& id, uint64_t baseSeq) {
  auto op = addObject(pageId, "op-" + id, id, "k-" + id);
  op.set_base_seq(baseSeq);
  return op;
}

v1::Op deleteObject(const std::string& pageId, const std::string& opId, const std::string& objectId) {
  auto op = opOn(pageId, opId);
  op.mutable_delete_()->set_id(objectId);
  return op;
}

v1::Op setColor(const std::string& pageId, const std::string& opId, const std::string& objectId) {
  auto op = opOn(pageId, opId);
  op.mutable_set_props()->set_id(objectId);
  op.mutable_set_props()->mutable_props()->set_color("red");
  return op;
}

v1::Op clearPage(const std::string& pageId, const std::string& opId) {
  auto op = opOn(pageId, opId);
  op.mutable_clear_page()->set_page_id(pageId);
  return op;
}

v1::Op currentPage(const std::string& opId, const std::string& pageId) {
  auto op = opOn("", opId);
  op.mutable_set_current_page()->set_page_id(pageId);
  return op;
}

v1::Op addPage(const std::string& opId, const std::string& newPage, uint32_t idx) {
  auto op = opOn(newPage, opId);
  op.mutable_add_page()->set_page_id(newPage);
  op.mutable_add_page()->set_idx(idx);
  return op;
}

class CollabTest : public ::testing::Test {
 protected:
  CollabTest() {
    dir_ = std::filesystem::temp_directory_path() / ("collab-test-" + newRequestId());
    std::filesystem::create_directories(dir_);
  }
  ~CollabTest() override {
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  CollabServer& server(CollabOptions options = {}) {
    if (!server_) {
      options.sessionCheckEvery = 200ms;
      server_ = std::make_unique<CollabServer>(dir_ / "school.sqlite3", options);
      // The lesson going on now, which has an assistant.
      auto row = server_->db().prepare(
          "SELECT l.id, s.main_teacher_id, s.assistant_id FROM lessons l JOIN subjects s ON s.id = l.subject_id "
          "WHERE s.assistant_id IS NOT NULL AND l.starts_at <= ?1 AND ?1 < l.ends_at ORDER BY l.starts_at LIMIT 1");
      row.bind(1, kCollabNow);
      EXPECT_TRUE(row.step());
      session_ = row.text(0);
      lead_ = row.text(1);
      assistant_ = row.text(2);
      const auto board = server_->onServer([&] {
        bool created = false;
        return ensureSharedBoard(server_->db(), session_, kCollabNow, created);
      });
      boardId_ = board.id;
      pageId_ = board.currentPageId;
    }
    return *server_;
  }

  // A client of `account` that said hello on the board and read its HelloOk.
  std::unique_ptr<CollabTestClient> joined(const std::string& account, v1::HelloOk* ok = nullptr, uint64_t clientMs = 0) {
    return joinedOn(boardId_, account, ok, clientMs);
  }

  std::unique_ptr<CollabTestClient> joinedOn(const std::string& boardId, const std::string& account,
                                             v1::HelloOk* ok = nullptr, uint64_t clientMs = 0) {
    auto client = std::make_unique<CollabTestClient>();
    EXPECT_TRUE(client->connect(server().port(), "bearer." + server().tokenOf(account) + ", norvanta.collab.v1").upgraded);
    client->hello(boardId, clientMs);
    const auto frame = client->nextContent();
    EXPECT_TRUE(frame && frame->has_hello_ok());
    if (ok && frame) *ok = frame->hello_ok();
    return client;
  }

  // Sends an op and answers the Ack or Reject that follows.
  Frame submit(CollabTestClient& client, const v1::Op& op) {
    client.op(op);
    while (true) {
      auto frame = client.nextContent();
      if (!frame) return Frame();
      if (frame->has_ack() || frame->has_reject()) return *frame;
    }
  }

  uint64_t ackSeq(CollabTestClient& client, const v1::Op& op) {
    const auto frame = submit(client, op);
    EXPECT_TRUE(frame.has_ack()) << op.op_id() << ": " << frame.ShortDebugString();
    return frame.ack().seq();
  }

  // An op committed as `uid` with `role` through the path the socket takes.
  OpOutcome commitAs(const std::string& uid, BoardRole role, const v1::Op& op) {
    const OpSubmitter sender{boardId_, uid, role, std::nullopt, false};
    return server().onServer([&] { return submitOp(server().db(), Clock([&] { return server().now(); }), server().boards(), sender, op); });
  }

  std::string anyStudent() {
    return server().onServer([&] {
      auto row = server().db().prepare("SELECT id FROM accounts WHERE kind = 'STUDENT' LIMIT 1");
      EXPECT_TRUE(row.step());
      return row.text(0);
    });
  }

  std::map<std::string, std::string> readHeaders(const std::string& account) {
    return {{"Authorization", "Bearer " + server().tokenOf(account)}, {"X-Requested-With", "norvanta"}};
  }

  v1::GetOpsResponse readOps(const std::string& query) {
    const auto reply = server().get("/edu/collab/boards/" + boardId_ + "/ops" + query, readHeaders(lead_));
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.contentType(), "application/x-protobuf");
    v1::GetOpsResponse response;
    EXPECT_TRUE(response.ParseFromString(reply.body));
    return response;
  }

  std::filesystem::path dir_;
  std::unique_ptr<CollabServer> server_;
  std::string session_, lead_, assistant_, boardId_, pageId_;
};

}  // namespace

TEST_F(CollabTest, HelloAnswersTheBoardAsTheCallerSeesItAndNeverEchoesTheBearer) {
  server();
  CollabTestClient client;
  const auto handshake = client.connect(server().port(), "bearer." + server().tokenOf(assistant_) + ", norvanta.collab.v1");
  ASSERT_TRUE(handshake.upgraded);
  EXPECT_EQ(handshake.protocol, "norvanta.collab.v1");
  client.hello(boardId_, kCollabNow - 2000);
  const auto frame = client.nextContent();
  ASSERT_TRUE(frame && frame->has_hello_ok());
  const auto& ok = frame->hello_ok();
  EXPECT_EQ(ok.proto_version(), 1u);
  EXPECT_EQ(ok.head_seq(), 0u);
  EXPECT_TRUE(ok.is_teacher());
  EXPECT_TRUE(ok.can_write());
  EXPECT_EQ(ok.current_page_id(), pageId_);
  EXPECT_FALSE(ok.closed());
  EXPECT_FALSE(ok.hidden());
  EXPECT_EQ(ok.server_now().seconds(), kCollabNow / 1000);

  v1::ClientFrame ping;
  ping.mutable_ping();
  client.send(ping);
  const auto pong = client.nextContent();
  EXPECT_TRUE(pong && pong->has_pong());
}

TEST_F(CollabTest, ClosesWithTheCodesClientsActOn) {
  server();
  const std::string otherBoard = server().onServer([&] {
    auto row = server().db().prepare(
        "SELECT l.id FROM lessons l JOIN subjects s ON s.id = l.subject_id WHERE s.main_teacher_id <> ?1 "
        "AND COALESCE(s.assistant_id, '') <> ?1 LIMIT 1");
    row.bind(1, assistant_);
    EXPECT_TRUE(row.step());
    bool created = false;
    return ensureSharedBoard(server().db(), row.text(0), kCollabNow, created).id;
  });
  const std::string revoked = server().tokenOf(lead_);
  server().revoke(revoked);

  struct Case {
    const char* name;
    std::string token;
    std::function<void(CollabTestClient&)> act;
    unsigned code;
  };
  const std::vector<Case> cases = {
      {"unknown proto_version", server().tokenOf(lead_), [&](auto& c) { c.hello(boardId_, 0, 2); }, 1002},
      {"an op before hello", server().tokenOf(lead_), [&](auto& c) { c.op(addObject(pageId_, "o1", "x1")); }, 1002},
      {"unknown board", server().tokenOf(lead_), [&](auto& c) { c.hello("no-such-board"); }, 4404},
      {"a board of a session the caller does not teach", server().tokenOf(assistant_),
       [&](auto& c) { c.hello(otherBoard); }, 4404},
      {"a revoked login", revoked, [](auto&) {}, 4401},
  };
  for (const auto& c : cases) {
    CollabTestClient client;
    ASSERT_TRUE(client.connect(server().port(), "bearer." + c.token + ", norvanta.collab.v1").upgraded) << c.name;
    c.act(client);
    EXPECT_TRUE(client.waitClosed()) << c.name;
    EXPECT_EQ(client.closeCode(), c.code) << c.name;
    EXPECT_EQ(client.closeFrameCode(), c.code) << c.name << ": a Close frame comes first";
  }

  // A login ended while connected closes the socket too.
  const std::string token = server().tokenOf(lead_);
  CollabTestClient live;
  ASSERT_TRUE(live.connect(server().port(), "bearer." + token + ", norvanta.collab.v1").upgraded);
  live.hello(boardId_);
  ASSERT_TRUE(live.nextContent());
  server().revoke(token);
  EXPECT_TRUE(live.waitClosed());
  EXPECT_EQ(live.closeCode(), 4401u);

  // Pages of other origins may not open the socket with the session cookie; a client must
  // speak the protocol.
  const std::string cookie = "norvanta_session=" + server().tokenOf(lead_, std::nullopt, kBrowserSurface);
  EXPECT_EQ(upgradeStatus(server().port(), "/edu/collab", "norvanta.collab.v1", cookie, "https://evil.example"), 403u);
  EXPECT_EQ(upgradeStatus(server().port(), "/edu/collab", "norvanta.collab.v1", cookie, kAppOrigin), 101u);
  EXPECT_EQ(upgradeStatus(server().port(), "/edu/collab", "norvanta.rt.v1", cookie, ""), 400u);
}

TEST_F(CollabTest, OneGapFreeSeqOrdersAcksAndBroadcastsOfEveryConnection) {
  server();
  auto lead = joined(lead_);
  auto assistant = joined(assistant_);
  // Interleaved senders: each op is acknowledged to its sender alone, then broadcast to both.
  for (int i = 0; i < 6; ++i) {
    auto& sender = i % 2 == 0 ? *lead : *assistant;
    sender.op(addObject(pageId_, "op-" + std::to_string(i), "obj-" + std::to_string(i), "k" + std::to_string(i)));
    const auto answer = sender.nextContent();
    ASSERT_TRUE(answer && answer->has_ack()) << i;
    EXPECT_EQ(answer->ack().op_id(), "op-" + std::to_string(i));
    EXPECT_EQ(answer->ack().seq(), static_cast<uint64_t>(i + 1));
    EXPECT_FALSE(answer->ack().has_canonical()) << "nothing to change in a plain add";
    for (auto* client : {lead.get(), assistant.get()}) {
      const auto broadcast = client->nextContent();
      ASSERT_TRUE(broadcast && broadcast->has_op_broadcast()) << i;
      EXPECT_EQ(broadcast->op_broadcast().seq(), static_cast<uint64_t>(i + 1));
      EXPECT_EQ(broadcast->op_broadcast().uid(), i % 2 == 0 ? lead_ : assistant_);
      EXPECT_EQ(broadcast->op_broadcast().op().op_id(), "op-" + std::to_string(i));
    }
  }
  // Several ops in one burst: answers in the order sent, seqs contiguous.
  for (int i = 6; i < 12; ++i) lead->op(addObject(pageId_, "op-" + std::to_string(i), "obj-" + std::to_string(i)));
  uint64_t expected = 7;
  for (int seen = 0; seen < 12;) {
    const auto frame = lead->nextContent();
    ASSERT_TRUE(frame);
    if (frame->has_ack()) {
      EXPECT_EQ(frame->ack().seq(), expected++);
      ++seen;
    } else if (frame->has_op_broadcast()) {
      ++seen;
    }
  }
}

TEST_F(CollabTest, AResentOpIdGetsTheOriginalAckFromAnyConnectionAndIsNotBroadcastAgain) {
  server();
  auto first = joined(lead_);
  auto second = joined(assistant_);
  const auto op = addObject(pageId_, "same-op", "obj-1");
  EXPECT_EQ(ackSeq(*first, op), 1u);
  ASSERT_TRUE(second->nextOf(Frame::kOpBroadcast));

  // The same op id again, from the other connection (a reconnect of the same device).
  const auto again = submit(*second, op);
  ASSERT_TRUE(again.has_ack());
  EXPECT_EQ(again.ack().seq(), 1u);
  // The next broadcast anyone hears is the next new op, not a second copy.
  EXPECT_EQ(ackSeq(*first, addObject(pageId_, "next-op", "obj-2")), 2u);
  const auto broadcast = second->nextOf(Frame::kOpBroadcast);
  ASSERT_TRUE(broadcast);
  EXPECT_EQ(broadcast->op_broadcast().seq(), 2u);
  EXPECT_EQ(broadcast->op_broadcast().op().op_id(), "next-op");
}

TEST_F(CollabTest, RejectsWithTheReasonThatAppliesToStaff) {
  server();
  v1::HelloOk ok;
  // The device clock runs 30 s behind the server: lateness is judged on the server's clock.
  const uint64_t deviceNow = kCollabNow - 30'000;
  auto lead = joined(lead_, &ok, deviceNow);
  ASSERT_EQ(ackSeq(*lead, addObject(pageId_, "a1", "live")), 1u);
  ASSERT_EQ(ackSeq(*lead, addObject(pageId_, "a2", "gone")), 2u);
  ASSERT_EQ(ackSeq(*lead, deleteObject(pageId_, "a3", "gone")), 3u);
  ASSERT_EQ(ackSeq(*lead, addObject(pageId_, "a4", "cleared")), 4u);
  const uint64_t clearSeq = ackSeq(*lead, clearPage(pageId_, "a5"));

  auto tooLarge = addObject(pageId_, "big", "big-obj");
  tooLarge.mutable_add_object()->mutable_object()->mutable_props()->set_text(std::string(17 * 1024, 'x'));
  auto serverOnly = addPage("server-only", "page-x", 1);
  serverOnly.mutable_add_page()->set_background_asset_id("asset-1");
  auto deleteLastPage = opOn(pageId_, "del-last");
  deleteLastPage.mutable_delete_page()->set_page_id(pageId_);
  auto restore = opOn(pageId_, "restore-late");
  restore.mutable_restore()->set_clear_seq(clearSeq);
  auto stalePermission = opOn("", "perm-stale");
  stalePermission.mutable_set_permission()->add_writers("student-1");
  stalePermission.set_sent_ms(deviceNow - 6'000);
  auto freshPermission = stalePermission;
  freshPermission.set_op_id("perm-fresh");
  freshPermission.set_sent_ms(deviceNow - 4'000);
  auto staleClear = clearPage(pageId_, "clear-stale");
  staleClear.set_sent_ms(deviceNow - 10'000);
  auto playback = opOn("", "playback");
  playback.mutable_set_playback()->set_board_id(boardId_);
  auto formula = addObject(pageId_, "formula", "formula-obj", "f");
  auto* props = formula.mutable_add_object()->mutable_object()->mutable_props();
  props->set_text("1/2");
  auto* run = props->mutable_runs()->add_items();
  run->set_text("1/2");
  run->set_math("\\frac{1}{2");
  auto workDone = opOn(pageId_, "work-done");
  workDone.mutable_set_work_done()->set_done(true);

  struct Case {
    const char* name;
    v1::Op op;
    v1::RejectReason reason;  // UNSPECIFIED = acknowledged
    std::function<void()> before = [] {};
  };
  const std::vector<Case> cases = {
      {"op on an unknown page", addObject("no-page", "c1", "o-c1"), v1::REJECT_REASON_UNKNOWN_PAGE},
      {"props of an object that never existed", setColor(pageId_, "c2", "never"), v1::REJECT_REASON_UNKNOWN_OBJECT},
      {"delete of an object that never existed", deleteObject(pageId_, "c3", "never"), v1::REJECT_REASON_UNKNOWN_OBJECT},
      {"props of a deleted object", setColor(pageId_, "c4", "gone"), v1::REJECT_REASON_OBJECT_DELETED},
      {"re-adding a deleted object", addObject(pageId_, "c5", "gone"), v1::REJECT_REASON_OBJECT_DELETED},
      {"delete of a deleted object is acknowledged", deleteObject(pageId_, "c6", "gone"), v1::REJECT_REASON_UNSPECIFIED},
      {"op over 16 KB", tooLarge, v1::REJECT_REASON_OP_TOO_LARGE},
      {"a formula with an unclosed brace", formula, v1::REJECT_REASON_MATH_INVALID},
      {"server-only field", serverOnly, v1::REJECT_REASON_NO_PERMISSION},
      {"server-only kind", workDone, v1::REJECT_REASON_NO_PERMISSION},
      {"playback without a media tab on stage", playback, v1::REJECT_REASON_NO_PERMISSION},
      {"deleting the last page", deleteLastPage, v1::REJECT_REASON_PAGE_LIMIT},
      {"a SetPermission 6 s late", stalePermission, v1::REJECT_REASON_STALE},
      {"a SetPermission 4 s late", freshPermission, v1::REJECT_REASON_UNSPECIFIED},
      {"a ClearPage 10 s late", staleClear, v1::REJECT_REASON_STALE},
      {"restore 11 s after the clear", restore, v1::REJECT_REASON_UNDO_EXPIRED, [&] { server().advance(11'000); }},
      {"the 51st page", addPage("page-51", "p-51", 60), v1::REJECT_REASON_PAGE_LIMIT,
       [&] {
         server().onServer([&] {
           for (int i = 1; i < 50; ++i) {
             server().db().prepare("INSERT INTO board_pages (board_id, id, idx) VALUES (?1, ?2, ?3)")
                 .bindAll({boardId_, "filler-" + std::to_string(i), int64_t{i}})
                 .run();
           }
           // Written beside the op path: the board in memory is read afresh.
           server().boards().drop(boardId_);
           return 0;
         });
       }},
      // Last: the lesson ends within 35 minutes of the start of the test and its room closes
      // 30 minutes later; nobody ended it, the time did.
      {"any op once the class session is over", addObject(pageId_, "after-class", "late-obj"),
       v1::REJECT_REASON_BOARD_CLOSED, [&] { server().advance(66 * 60'000); }},
  };
  for (const auto& c : cases) {
    c.before();
    const auto answer = submit(*lead, c.op);
    if (c.reason == v1::REJECT_REASON_UNSPECIFIED) {
      EXPECT_TRUE(answer.has_ack()) << c.name << ": " << answer.ShortDebugString();
      continue;
    }
    ASSERT_TRUE(answer.has_reject()) << c.name << ": " << answer.ShortDebugString();
    EXPECT_EQ(answer.reject().op_id(), c.op.op_id()) << c.name;
    EXPECT_EQ(answer.reject().reason(), c.reason) << c.name;
  }
  // Rejected ops take no seq: the log stays gap-free.
  const auto ops = readOps("?since=0");
  for (int i = 0; i < ops.ops_size(); ++i) EXPECT_EQ(ops.ops(i).seq(), static_cast<uint64_t>(i + 1));
  EXPECT_EQ(ops.head_seq(), static_cast<uint64_t>(ops.ops_size()));
  // Who opens the board now finds it closed and read-only.
  v1::HelloOk after;
  joined(lead_, &after);
  EXPECT_TRUE(after.closed());
  EXPECT_FALSE(after.can_write());
}

TEST_F(CollabTest, AcknowledgesTheCanonicalFormWhenTheServerChangedTheOp) {
  server();
  auto lead = joined(lead_);
  auto other = joined(assistant_);
  ASSERT_EQ(ackSeq(*lead, addObject(pageId_, "z1", "first", "same-key")), 1u);

  // A colliding z-key gets a suffix, echoed in the Ack and in every broadcast.
  const auto collided = submit(*lead, addObject(pageId_, "z2", "second", "same-key"));
  ASSERT_TRUE(collided.has_ack());
  ASSERT_TRUE(collided.ack().has_canonical());
  const std::string suffixed = collided.ack().canonical().add_object().object().z_key();
  EXPECT_NE(suffixed, "same-key");
  EXPECT_TRUE(suffixed.starts_with("same-key"));

  // A scoped clear lists exactly what it removed, whatever the sender predicted.
  auto scoped = clearPage(pageId_, "clear-authors");
  scoped.mutable_clear_page()->set_scope(v1::CLEAR_SCOPE_AUTHORS);
  scoped.mutable_clear_page()->add_authors(lead_);
  scoped.mutable_clear_page()->add_object_ids("not-there");
  const auto cleared = submit(*lead, scoped);
  ASSERT_TRUE(cleared.has_ack());
  const auto& ids = cleared.ack().canonical().clear_page().object_ids();
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), (std::vector<std::string>{"first", "second"}));

  // A permission delta is applied to the current set; the result travels as the full set.
  auto full = opOn("", "perm-1");
  full.mutable_set_permission()->add_writers("s-1");
  full.mutable_set_permission()->add_writers("s-2");
  ASSERT_TRUE(submit(*lead, full).has_ack());
  auto delta = opOn("", "perm-2");
  delta.mutable_set_permission()->add_writers("s-9");  // a stale full set: ignored
  delta.mutable_set_permission()->add_remove("s-1");
  delta.mutable_set_permission()->add_add("s-3");
  const auto applied = submit(*lead, delta);
  ASSERT_TRUE(applied.has_ack());
  const auto& set = applied.ack().canonical().set_permission();
  EXPECT_EQ(std::vector<std::string>(set.writers().begin(), set.writers().end()), (std::vector<std::string>{"s-2", "s-3"}));
  EXPECT_EQ(set.add_size() + set.remove_size(), 0);
  const auto changed = other->nextOf(Frame::kPermChanged);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->perm_changed().perm().actor_uid(), lead_);
  EXPECT_TRUE(changed->perm_changed().can_write());

  // Every broadcast of those ops carried the canonical op.
  const auto ops = readOps("?since=0");
  ASSERT_EQ(ops.ops_size(), 5);
  EXPECT_EQ(ops.ops(1).op().add_object().object().z_key(), suffixed);
  EXPECT_EQ(ops.ops(2).op().clear_page().object_ids_size(), 2);
}

TEST_F(CollabTest, ATransformNamingAnObjectTwiceTravelsWithEachIdOnce) {
  server();
  auto lead = joined(lead_);
  auto other = joined(assistant_);
  ackSeq(*lead, addObject(pageId_, "t1", "one", "a"));
  ackSeq(*lead, addObject(pageId_, "t2", "two", "b"));
  auto move = opOn(pageId_, "move");
  auto* t = move.mutable_transform_objects();
  for (const char* id : {"one", "two", "one", "two", "one"}) t->add_ids(id);
  t->set_a(1'000'000);
  t->set_d(1'000'000);
  t->set_e(50);
  t->set_scale(1'000'000);
  const auto acked = submit(*lead, move);
  ASSERT_TRUE(acked.has_ack());
  ASSERT_TRUE(acked.ack().has_canonical()) << "the server changed the op: the sender hears how";
  const auto& ids = acked.ack().canonical().transform_objects().ids();
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(acked.ack().canonical().transform_objects().e(), 50);
  std::optional<Frame> heard;
  while ((heard = other->nextOf(Frame::kOpBroadcast)) && heard->op_broadcast().op().op_id() != "move") {}
  ASSERT_TRUE(heard);
  const auto& sent = heard->op_broadcast().op().transform_objects().ids();
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.end()), (std::vector<std::string>{"one", "two"}));
}

// Students cannot open the board socket of this server yet (only the session's staff can), so
// the student's ops go through the commit path the socket uses, on the same store.
TEST_F(CollabTest, AStudentKeepsEditingTheirObjectAfterStaffPinAndUnpinIt) {
  server();
  const std::string student = anyStudent();
  const auto setProps = [&](const std::string& opId, const std::string& objectId, const std::string& color,
                            std::optional<bool> locked, std::optional<bool> trace = std::nullopt) {
    auto op = setColor(pageId_, opId, objectId);
    auto* props = op.mutable_set_props()->mutable_props();
    props->set_color(color);
    if (locked) props->set_locked(*locked);
    if (trace) props->set_trace(*trace);
    return op;
  };
  auto pinnedNew = addObject(pageId_, "add-pinned", "pinned-new", "p");
  pinnedNew.mutable_add_object()->mutable_object()->mutable_props()->set_locked(true);
  auto unpinnedNew = addObject(pageId_, "add-unpinned", "unpinned-new", "u");
  unpinnedNew.mutable_add_object()->mutable_object()->mutable_props()->set_locked(false);
  auto writers = opOn("", "perm");
  writers.mutable_set_permission()->add_writers(student);

  struct Step {
    const char* name;
    bool staff;
    v1::Op op;
    bool accepted;
  };
  const std::vector<Step> steps = {
      {"the student may write", true, writers, true},
      {"the student draws", false, addObject(pageId_, "add", "mine", "m"), true},
      {"a new stroke with locked = false, as the client sends it", false, unpinnedNew, true},
      {"a new stroke pinned by the student", false, pinnedNew, false},
      {"staff pin the student's stroke", true, setProps("pin", "mine", "blue", true), true},
      {"the student cannot unpin it", false, setProps("s-unpin", "mine", "green", false), false},
      {"nor unpin it by leaving locked out", false, setProps("s-drop", "mine", "green", std::nullopt), false},
      {"an edit that keeps the pin", false, setProps("s-keep", "mine", "green", true), true},
      {"staff unpin it", true, setProps("unpin", "mine", "green", false), true},
      {"the student edits it again, carrying locked = false", false, setProps("s-edit", "mine", "red", false), true},
      {"and without locked", false, setProps("s-edit-2", "mine", "black", std::nullopt), true},
      {"the student cannot pin it", false, setProps("s-pin", "mine", "black", true), false},
      {"nor make it a tracing guide", false, setProps("s-trace", "mine", "black", std::nullopt, true), false},
  };
  for (const auto& step : steps) {
    const auto outcome = commitAs(step.staff ? lead_ : student, step.staff ? BoardRole::Staff : BoardRole::Student, step.op);
    if (step.accepted) {
      EXPECT_TRUE(outcome.ack) << step.name << ": " << (outcome.reject ? outcome.reject->ShortDebugString() : "");
    } else {
      ASSERT_TRUE(outcome.reject) << step.name;
      EXPECT_EQ(outcome.reject->reason(), v1::REJECT_REASON_NO_PERMISSION) << step.name;
    }
  }
  const auto reply = server().get("/edu/collab/boards/" + boardId_ + "/pages/" + pageId_ + "/snapshot", readHeaders(lead_));
  v1::PageSnapshot snapshot;
  ASSERT_TRUE(snapshot.ParseFromString(reply.body));
  const auto mine = std::find_if(snapshot.objects().begin(), snapshot.objects().end(),
                                 [](const auto& o) { return o.id() == "mine"; });
  ASSERT_NE(mine, snapshot.objects().end());
  EXPECT_EQ(mine->props().color(), "black");
  EXPECT_FALSE(mine->props().locked());
  EXPECT_FALSE(mine->props().trace());
  EXPECT_EQ(mine->uid(), student);
}

TEST_F(CollabTest, ARejectCountsTheStrokesRefusedInARowForItsReason) {
  server();
  auto lead = joined(lead_);
  const auto piece = [&](const std::string& pageId, const std::string& opId, const std::string& group) {
    auto op = addObject(pageId, opId, "obj-" + opId);
    op.mutable_add_object()->mutable_object()->set_group_id(group);
    return op;
  };
  struct Step {
    const char* name;
    v1::Op op;
    v1::RejectReason reason;  // UNSPECIFIED = acknowledged
    uint32_t n;
  };
  const std::vector<Step> steps = {
      {"a long stroke's first piece", piece("gone", "g1-a", "g1"), v1::REJECT_REASON_UNKNOWN_PAGE, 1},
      {"its second piece", piece("gone", "g1-b", "g1"), v1::REJECT_REASON_UNKNOWN_PAGE, 1},
      {"its third piece", piece("gone", "g1-c", "g1"), v1::REJECT_REASON_UNKNOWN_PAGE, 1},
      {"a second stroke", piece("gone", "g2-a", "g2"), v1::REJECT_REASON_UNKNOWN_PAGE, 2},
      {"a third, without a group", piece("gone", "solo", ""), v1::REJECT_REASON_UNKNOWN_PAGE, 3},
      {"another reason", setColor(pageId_, "props", "never"), v1::REJECT_REASON_UNKNOWN_OBJECT, 1},
      {"the first reason again", piece("gone", "g3-a", "g3"), v1::REJECT_REASON_UNKNOWN_PAGE, 1},
      {"a stroke accepted", piece(pageId_, "kept", "g4"), v1::REJECT_REASON_UNSPECIFIED, 0},
      {"after it the count starts over", piece("gone", "g5-a", "g5"), v1::REJECT_REASON_UNKNOWN_PAGE, 1},
  };
  for (const auto& step : steps) {
    const auto answer = submit(*lead, step.op);
    if (step.reason == v1::REJECT_REASON_UNSPECIFIED) {
      EXPECT_TRUE(answer.has_ack()) << step.name << ": " << answer.ShortDebugString();
      continue;
    }
    ASSERT_TRUE(answer.has_reject()) << step.name << ": " << answer.ShortDebugString();
    EXPECT_EQ(answer.reject().reason(), step.reason) << step.name;
    EXPECT_EQ(answer.reject().n(), step.n) << step.name;
  }
  // Each connection counts its own refusals.
  auto fresh = joined(lead_);
  EXPECT_EQ(submit(*fresh, piece("gone", "other-conn", "g6")).reject().n(), 1u);
}

TEST_F(CollabTest, PlaybackHealthReachesTheStaffOfEveryBoardOfTheSession) {
  server();
  // A second board of the same class session (a media tab), and a board of another session
  // (taught by the same lead where the demo school has one).
  const auto [tabId, otherBoard, otherTeacher] = server().onServer([&] {
    server().db().prepare(
        "INSERT INTO boards (id, session_id, kind, current_page_id, created_at) VALUES ('tab-1', ?1, 'TAB', 'tab-p', ?2)")
        .bindAll({session_, int64_t{kCollabNow}})
        .run();
    server().db().prepare("INSERT INTO board_pages (board_id, id, idx) VALUES ('tab-1', 'tab-p', 0)").run();
    auto row = server().db().prepare(
        "SELECT l.id, s.main_teacher_id FROM lessons l JOIN subjects s ON s.id = l.subject_id "
        "WHERE l.id <> ?1 ORDER BY s.main_teacher_id = ?2 DESC LIMIT 1");
    row.bindAll({session_, lead_});
    EXPECT_TRUE(row.step());
    bool created = false;
    const auto other = ensureSharedBoard(server().db(), row.text(0), kCollabNow, created);
    return std::tuple<std::string, std::string, std::string>{"tab-1", other.id, row.text(1)};
  });
  auto reporter = joined(lead_);
  auto onTab = joinedOn(tabId, assistant_);
  auto sameBoard = joined(assistant_);
  auto elsewhere = joinedOn(otherBoard, otherTeacher);

  v1::ClientFrame health;
  health.mutable_playback_health()->set_board_id(tabId);
  health.mutable_playback_health()->set_ok(false);
  health.mutable_playback_health()->set_reason("AD");
  reporter->send(health);
  for (auto* staff : {onTab.get(), sameBoard.get()}) {
    const auto heard = staff->nextOf(Frame::kPlaybackHealth);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->playback_health().uid(), lead_);
    EXPECT_EQ(heard->playback_health().reason(), "AD");
    EXPECT_EQ(heard->playback_health().board_id(), tabId);
  }
  EXPECT_FALSE(elsewhere->nextOf(Frame::kPlaybackHealth, 300ms)) << "another session's staff";
  EXPECT_FALSE(reporter->nextOf(Frame::kPlaybackHealth, 300ms)) << "the sender";
}

TEST_F(CollabTest, RestoreWithinItsWindowBringsBackWhatTheClearRemoved) {
  server();
  auto lead = joined(lead_);
  ackSeq(*lead, addObject(pageId_, "r1", "kept-a", "a"));
  ackSeq(*lead, addObject(pageId_, "r2", "kept-b", "b"));
  const uint64_t clearSeq = ackSeq(*lead, clearPage(pageId_, "r3"));
  ackSeq(*lead, addObject(pageId_, "r4", "after", "c"));
  server().advance(9'000);
  auto restore = opOn(pageId_, "r5");
  restore.mutable_restore()->set_clear_seq(clearSeq);
  ASSERT_TRUE(submit(*lead, restore).has_ack());
  auto twice = restore;
  twice.set_op_id("r6");
  EXPECT_EQ(submit(*lead, twice).reject().reason(), v1::REJECT_REASON_UNDO_EXPIRED) << "nothing left to restore";

  // The restored objects are live again for later ops and in the page snapshot.
  EXPECT_TRUE(submit(*lead, setColor(pageId_, "r7", "kept-a")).has_ack());
  const auto reply = server().get("/edu/collab/boards/" + boardId_ + "/pages/" + pageId_ + "/snapshot", readHeaders(lead_));
  v1::PageSnapshot snapshot;
  ASSERT_TRUE(snapshot.ParseFromString(reply.body));
  std::vector<std::string> ids;
  for (const auto& object : snapshot.objects()) ids.push_back(object.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"kept-a", "kept-b", "after"}));
  EXPECT_EQ(snapshot.objects(0).props().color(), "red");
}

TEST_F(CollabTest, OpsReadPagesBySinceAndLimitAndFiltersByPage) {
  server();
  auto lead = joined(lead_);
  // A page id that must travel percent-encoded in the query and in the path.
  const std::string page2 = "trang 2+ä/&";
  const std::string page2Encoded = "trang%202%2B%C3%A4%2F%26";
  ackSeq(*lead, addPage("p2", page2, 1));
  for (int i = 0; i < 6; ++i) {
    ackSeq(*lead, addObject(i % 2 == 0 ? pageId_ : page2, "o" + std::to_string(i), "obj" + std::to_string(i), "k" + std::to_string(i)));
  }
  const auto first = readOps("?since=0&limit=3");
  ASSERT_EQ(first.ops_size(), 3);
  EXPECT_TRUE(first.more());
  EXPECT_EQ(first.head_seq(), 7u);
  EXPECT_EQ(first.ops(0).seq(), 1u);
  EXPECT_EQ(first.ops(0).uid(), lead_);
  EXPECT_EQ(first.ops(0).server_ts().seconds(), kCollabNow / 1000);
  const auto rest = readOps("?since=3&limit=3");
  ASSERT_EQ(rest.ops_size(), 3);
  EXPECT_TRUE(rest.more()) << "exactly the limit left: one more read finds none";
  EXPECT_EQ(rest.ops(0).seq(), 4u);
  const auto last = readOps("?since=6");
  ASSERT_EQ(last.ops_size(), 1);
  EXPECT_FALSE(last.more());
  EXPECT_EQ(readOps("?since=7").ops_size(), 0);

  const auto onPage2 = readOps("?since=0&page=" + page2Encoded);
  std::vector<uint64_t> seqs;
  for (const auto& op : onPage2.ops()) seqs.push_back(op.seq());
  EXPECT_EQ(seqs, (std::vector<uint64_t>{1, 3, 5, 7}));
  const auto snapshot =
      server().get("/edu/collab/boards/" + boardId_ + "/pages/" + page2Encoded + "/snapshot", readHeaders(lead_));
  v1::PageSnapshot page;
  ASSERT_TRUE(page.ParseFromString(snapshot.body));
  EXPECT_EQ(page.page_id(), page2);
  EXPECT_EQ(page.objects_size(), 3);
  EXPECT_EQ(page.seq(), 7u);

  // A limit above the ceiling is held to it.
  EXPECT_EQ(opsReadLimit(0), 500u);
  EXPECT_EQ(opsReadLimit(5000), 2000u);
  EXPECT_EQ(opsReadLimit(20), 20u);
}

TEST_F(CollabTest, HttpReadsNeedTheGuardALoginAndABoardTheCallerMayRead) {
  server();
  const std::string ops = "/edu/collab/boards/" + boardId_ + "/ops?since=0";
  EXPECT_EQ(server().get(ops, {{"Authorization", "Bearer " + server().tokenOf(lead_)}}).status, 400u);
  EXPECT_EQ(server().get(ops, {{"X-Requested-With", "norvanta"}}).status, 401u);
  const std::string student = server().onServer([&] {
    auto row = server().db().prepare("SELECT id FROM accounts WHERE kind = 'STUDENT' LIMIT 1");
    row.step();
    return row.text(0);
  });
  EXPECT_EQ(server().get(ops, readHeaders(student)).status, 404u);
  EXPECT_EQ(server().get("/edu/collab/boards/none/ops", readHeaders(lead_)).status, 404u);
  EXPECT_EQ(server().get("/edu/collab/boards/" + boardId_ + "/pages/none/snapshot", readHeaders(lead_)).status, 404u);
  EXPECT_EQ(server().get(ops + "&limit=abc", readHeaders(lead_)).status, 400u);
}

// Folding the op log the way a client does gives the server's page snapshot, before and after
// the server stored a snapshot of its own and went on from it.
TEST_F(CollabTest, SnapshotEqualsFoldingTheOpLog) {
  server();
  OpSubmitter sender{boardId_, lead_, BoardRole::Staff, std::nullopt, false};
  const auto commit = [&](const v1::Op& op) {
    const auto outcome = server().onServer([&] { return submitOp(server().db(), Clock([&] { return server().now(); }), server().boards(), sender, op); });
    EXPECT_TRUE(outcome.ack) << op.op_id() << ": " << (outcome.reject ? outcome.reject->ShortDebugString() : "");
  };
  int n = 0;
  const auto next = [&] { return "s" + std::to_string(n++); };
  const auto fill = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string id = "obj-" + std::to_string(n);
      commit(addObject(pageId_, next(), id, "k" + std::to_string(i % 7)));
      if (i % 3 == 0) commit(setColor(pageId_, next(), id));
      if (i % 5 == 0) commit(deleteObject(pageId_, next(), id));
    }
  };
  fill(40);
  auto view = opOn(pageId_, next());
  view.mutable_set_view()->mutable_view()->set_zoom(2000);
  view.mutable_set_view()->mutable_view()->set_x(40);
  commit(view);
  commit(clearPage(pageId_, "clear-1"));
  auto restore = opOn(pageId_, next());
  fill(5);

  const auto fold = [&] {
    const auto ops = readOps("?since=0&limit=2000");
    norvanta::collab::PageState page;
    std::map<uint64_t, std::vector<v1::BoardObject>> clears;
    for (const auto& entry : ops.ops()) {
      if (entry.op().page_id() != pageId_) continue;
      if (entry.op().has_clear_page()) {
        for (const auto& id : entry.op().clear_page().object_ids()) clears[entry.seq()].push_back(page.objects.at(id));
      }
      norvanta::collab::apply(page, entry.op(), entry.uid(), entry.seq());
      if (entry.op().has_restore()) {
        for (const auto& object : clears[entry.op().restore().clear_seq()]) page.objects.emplace(object.id(), object);
      }
    }
    page.seq = ops.head_seq();
    return norvanta::collab::snapshotOf(page, pageId_);
  };
  const auto served = [&] {
    const auto reply = server().get("/edu/collab/boards/" + boardId_ + "/pages/" + pageId_ + "/snapshot", readHeaders(lead_));
    EXPECT_EQ(reply.status, 200u);
    v1::PageSnapshot snapshot;
    EXPECT_TRUE(snapshot.ParseFromString(reply.body));
    return snapshot;
  };
  const auto storedSnapshots = [&] {
    return server().onServer([&] {
      auto row = server().db().prepare("SELECT COUNT(*) FROM page_snapshots");
      row.step();
      return row.integer(0);
    });
  };

  // Restore the clear (found by its op id in the log) while still in its window.
  const auto log = readOps("?since=0&limit=2000");
  for (const auto& entry : log.ops()) {
    if (entry.op().op_id() == "clear-1") restore.mutable_restore()->set_clear_seq(entry.seq());
  }
  commit(restore);
  fill(20);

  EXPECT_EQ(served().SerializeAsString(), fold().SerializeAsString());
  EXPECT_GT(served().objects_size(), 10);
  EXPECT_EQ(served().view().zoom(), 2000u);

  // Enough ops for the server to keep a snapshot; the served page is still the fold.
  fill(SNAPSHOT_EVERY_OPS / 2);
  EXPECT_EQ(served().SerializeAsString(), fold().SerializeAsString());
  EXPECT_GE(storedSnapshots(), 1);
  fill(30);
  EXPECT_EQ(served().SerializeAsString(), fold().SerializeAsString());
  // Owners travel with the objects, in drawing order.
  const auto snapshot = served();
  for (const auto& object : snapshot.objects()) EXPECT_EQ(object.uid(), lead_);
  for (int i = 1; i < snapshot.objects_size(); ++i) {
    EXPECT_TRUE(norvanta::collab::drawsBelow(snapshot.objects(i - 1), snapshot.objects(i)));
  }
}

// The op checks read the board in memory: after every kind of change it equals the board read
// afresh from the store, page states included.
TEST_F(CollabTest, TheBoardInMemoryEqualsTheStore) {
  server();
  OpSubmitter sender{boardId_, lead_, BoardRole::Staff, std::nullopt, false};
  const auto commit = [&](const v1::Op& op) {
    const auto outcome = server().onServer(
        [&] { return submitOp(server().db(), Clock([&] { return server().now(); }), server().boards(), sender, op); });
    EXPECT_TRUE(outcome.ack) << op.op_id() << ": " << (outcome.reject ? outcome.reject->ShortDebugString() : "");
    return outcome.ack ? outcome.ack->seq() : 0;
  };
  const auto check = [&](const std::string& when) {
    server().onServer([&] {
      auto& db = server().db();
      const auto held = server().boards().get(db, boardId_, server().now());
      const auto fresh = OpenBoard::load(db, boardId_, server().now());
      EXPECT_TRUE(held && fresh) << when;
      if (!held || !fresh) return 0;
      EXPECT_EQ(held->board.headSeq, fresh->board.headSeq) << when;
      EXPECT_EQ(held->board.currentPageId, fresh->board.currentPageId) << when;
      EXPECT_EQ(held->board.perm.writers, fresh->board.perm.writers) << when;
      EXPECT_EQ(held->board.perm.version, fresh->board.perm.version) << when;
      EXPECT_EQ(held->board.visible, fresh->board.visible) << when;
      EXPECT_EQ(held->board.mathFamily, fresh->board.mathFamily) << when;
      const auto pageRow = [](const PageRecord& p) {
        return std::tuple(p.id, p.idx, p.background, p.title, p.clearedSeq, p.deletedSeq, p.linkSourceIdx);
      };
      EXPECT_EQ(held->pages.size(), fresh->pages.size()) << when;
      for (const auto& [id, page] : fresh->pages) {
        if (!held->pages.contains(id)) { ADD_FAILURE() << when << " page missing " << id; continue; }
        EXPECT_EQ(pageRow(held->pages.at(id)), pageRow(page)) << when << " page " << id;
      }
      EXPECT_EQ(held->objects.size(), fresh->objects.size()) << when;
      for (const auto& [id, object] : fresh->objects) {
        if (!held->objects.contains(id)) { ADD_FAILURE() << when << " object missing " << id; continue; }
        const auto& mine = held->objects.at(id);
        EXPECT_EQ(std::tie(mine.pageId, mine.uid, mine.zKey, mine.deletedSeq),
                  std::tie(object.pageId, object.uid, object.zKey, object.deletedSeq))
            << when << " object " << id;
        if (object.deletedSeq == 0) {
          // A restore may bring back a key that was taken meanwhile: then both hold it.
          const auto sharing = std::count_if(fresh->objects.begin(), fresh->objects.end(), [&](const auto& other) {
            return other.second.deletedSeq == 0 && other.second.pageId == object.pageId && other.second.zKey == object.zKey;
          });
          EXPECT_EQ(held->zKeyTaken(object.pageId, object.zKey, id), sharing > 1) << when << " z-key of " << id;
          EXPECT_TRUE(held->zKeyTaken(object.pageId, object.zKey, "someone-else")) << when << " z-key of " << id;
        }
      }
      EXPECT_EQ(held->clears.size(), fresh->clears.size()) << when;
      for (const auto& [seq, clear] : fresh->clears) {
        EXPECT_EQ(held->clears.at(seq).restoreSeq, clear.restoreSeq) << when;
        EXPECT_EQ(held->clears.at(seq).removed.size(), clear.removed.size()) << when;
      }
      EXPECT_EQ(held->committedOps, fresh->committedOps) << when;
      EXPECT_EQ(held->pageTurns, fresh->pageTurns) << when;
      for (const auto& [pageId, state] : held->pageStates) {
        auto built = buildPage(db, boardId_, pageId, false);
        built.seq = state.seq;
        EXPECT_EQ(norvanta::collab::snapshotOf(state, pageId).SerializeAsString(),
                  norvanta::collab::snapshotOf(built, pageId).SerializeAsString())
            << when << " page state " << pageId;
      }
      return 0;
    });
  };

  for (int i = 0; i < 12; ++i) commit(addObject(pageId_, "a" + std::to_string(i), "o" + std::to_string(i), "k" + std::to_string(i % 4)));
  check("after adds with colliding z-keys");
  commit(setColor(pageId_, "c1", "o1"));
  auto reorder = opOn(pageId_, "r1");
  reorder.mutable_reorder()->set_id("o2");
  reorder.mutable_reorder()->set_z_key("k0");
  commit(reorder);
  commit(deleteObject(pageId_, "d1", "o3"));
  check("after props, a colliding reorder and a delete");
  const uint64_t clearSeq = commit(clearPage(pageId_, "clear"));
  commit(addObject(pageId_, "a-after", "o-after", "k0"));
  check("after a clear (the page state is held from here on)");
  auto restore = opOn(pageId_, "restore");
  restore.mutable_restore()->set_clear_seq(clearSeq);
  commit(restore);
  commit(setColor(pageId_, "c2", "o5"));
  check("after the restore");
  commit(addPage("p1", "page-b", 0));
  commit(addPage("p2", "page-c", 1));
  commit(addObject("page-b", "a-b", "ob", "k0"));
  auto current = opOn("", "cur");
  current.mutable_set_current_page()->set_page_id("page-b");
  commit(current);
  auto remove = opOn("page-c", "dp");
  remove.mutable_delete_page()->set_page_id("page-c");
  commit(remove);
  auto permission = opOn("", "perm");
  permission.mutable_set_permission()->add_writers("student-x");
  commit(permission);
  auto options = opOn("", "opts");
  options.mutable_set_board_options()->set_math_family(v1::SUBJECT_FAMILY_MATH);
  commit(options);
  auto hide = opOn("", "hide");
  hide.mutable_set_board_visible()->set_visible(false);
  commit(hide);
  check("after page and board ops");
  // Deleting the page the class is on turns the class to its neighbour; a board read afresh
  // replays that turn from the page order of the moment.
  commit(addPage("p3", "page-d", 0));
  auto onB = opOn("page-b", "db");
  onB.mutable_delete_page()->set_page_id("page-b");
  commit(onB);
  EXPECT_EQ(server().onServer([&] { return server().boards().get(server().db(), boardId_, server().now())->board.currentPageId; }), "page-d");
  commit(addPage("p4", "page-e", 0));
  commit(addObject(pageId_, "a-last", "o-last", "k9"));
  check("after the current page was deleted");
}

TEST_F(CollabTest, MoreThanFiftyOpsInASecondClosesWith1008) {
  server();
  auto lead = joined(lead_);
  for (int i = 0; i < 60; ++i) lead->op(addObject(pageId_, "burst-" + std::to_string(i), "b" + std::to_string(i)));
  EXPECT_TRUE(lead->waitClosed(5s));
  EXPECT_EQ(lead->closeCode(), 1008u);
  EXPECT_EQ(lead->closeFrameCode(), 1008u);
  // Every op answered before the close was committed, the rest not. The bucket refills while the
  // burst arrives (one op per 20 ms), so a slow machine may see a few more than 50 pass.
  const auto ops = readOps("?since=0");
  EXPECT_GE(ops.head_seq(), 50u);
  EXPECT_LT(ops.head_seq(), 60u);
}

TEST_F(CollabTest, HeartbeatsCarryTheBoardsHead) {
  server();
  auto lead = joined(lead_);
  auto watcher = joined(assistant_);
  ackSeq(*lead, addObject(pageId_, "h1", "h-obj"));
  ackSeq(*lead, addObject(pageId_, "h2", "h-obj2"));
  const auto beat = watcher->nextOf(Frame::kHeartbeat, 2500ms);
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->heartbeat().head_seq(), 2u);
}

TEST_F(CollabTest, LiveFramesReachTheOtherConnectionsWithTheSendersUid) {
  server();
  auto lead = joined(lead_);
  auto other = joined(assistant_);
  v1::ClientFrame progress;
  progress.mutable_stroke_progress()->set_stroke_id("live-1");
  progress.mutable_stroke_progress()->set_page_id(pageId_);
  progress.mutable_stroke_progress()->set_uid("forged");
  for (int v : {1, 2, 3, 4}) progress.mutable_stroke_progress()->add_points(v);
  lead->send(progress);
  const auto relayed = other->nextContent();
  ASSERT_TRUE(relayed && relayed->has_stroke_progress());
  EXPECT_EQ(relayed->stroke_progress().uid(), lead_);
  EXPECT_EQ(relayed->stroke_progress().stroke_id(), "live-1");

  // A frame over 2 KB is dropped; the sender never hears its own frames.
  v1::ClientFrame big = progress;
  for (int i = 0; i < 1500; ++i) big.mutable_stroke_progress()->add_points(100000 + i);
  lead->send(big);
  v1::ClientFrame pointer;
  pointer.mutable_pointer()->set_page_id(pageId_);
  pointer.mutable_pointer()->set_x(7);
  lead->send(pointer);
  const auto after = other->nextContent();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_pointer()) << after->ShortDebugString();
  v1::ClientFrame ping;
  ping.mutable_ping();
  lead->send(ping);
  const auto own = lead->nextContent();
  EXPECT_TRUE(own && own->has_pong()) << "the sender's own live frames do not come back";

  // A stroke still being drawn when its connection drops vanishes on every other device; one
  // that was committed does not.
  v1::ClientFrame second = progress;
  second.mutable_stroke_progress()->set_stroke_id("live-2");
  lead->send(second);
  ASSERT_TRUE(other->nextOf(Frame::kStrokeProgress));
  ackSeq(*lead, addObject(pageId_, "commit-live-1", "live-1"));
  lead->close();
  const auto cancel = other->nextOf(Frame::kStrokeCancel);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->stroke_cancel().stroke_id(), "live-2");
  EXPECT_FALSE(other->nextOf(Frame::kStrokeCancel, 300ms));
}

TEST_F(CollabTest, TheOpLogAndItsIdempotencySurviveARestart) {
  server();
  {
    auto lead = joined(lead_);
    for (int i = 0; i < 5; ++i) ackSeq(*lead, addObject(pageId_, "before-" + std::to_string(i), "o" + std::to_string(i)));
  }
  server().restart();
  v1::HelloOk ok;
  auto lead = joined(lead_, &ok);
  EXPECT_EQ(ok.head_seq(), 5u);
  const auto again = submit(*lead, addObject(pageId_, "before-3", "o3"));
  ASSERT_TRUE(again.has_ack());
  EXPECT_EQ(again.ack().seq(), 4u);
  EXPECT_EQ(ackSeq(*lead, addObject(pageId_, "after-0", "n0")), 6u);
}

TEST_F(CollabTest, OpsFlushedAfterALongOutageAreMarkedLateAndRefusedOnAPageClearedSince) {
  server();
  auto lead = joined(lead_);
  ackSeq(*lead, addObject(pageId_, "l1", "before", "a"));  // seq 1: what the offline device had seen
  ackSeq(*lead, clearPage(pageId_, "l2"));                   // seq 2: cleared while it was away

  // The device comes back after 90 s away; its clock runs 5 s behind the server.
  const uint64_t deviceNow = kCollabNow - 5'000;
  CollabTestClient device;
  ASSERT_TRUE(device.connect(server().port(), "bearer." + server().tokenOf(assistant_) + ", norvanta.collab.v1").upgraded);
  v1::ClientFrame hello;
  hello.mutable_hello()->set_proto_version(1);
  hello.mutable_hello()->set_board_id(boardId_);
  hello.mutable_hello()->set_offline_ms(90'000);
  hello.mutable_hello()->set_client_ms(deviceNow);
  device.send(hello);
  ASSERT_TRUE(device.nextOf(Frame::kHelloOk));

  auto drawnOnTheClearedPage = addObject(pageId_, "q1", "offline-1", "b");
  drawnOnTheClearedPage.set_base_seq(1);
  drawnOnTheClearedPage.set_sent_ms(deviceNow - 80'000);
  EXPECT_EQ(submit(device, drawnOnTheClearedPage).reject().reason(), v1::REJECT_REASON_PAGE_CHANGED);

  ackSeq(*lead, addPage("l3", "page-2", 1));
  auto drawnOffline = addObject("page-2", "q2", "offline-2", "c");
  drawnOffline.set_base_seq(1);
  drawnOffline.set_sent_ms(deviceNow - 70'000);
  auto drawnSince = addObject("page-2", "q3", "fresh", "d");
  drawnSince.set_base_seq(3);
  drawnSince.set_sent_ms(deviceNow + 1'000);
  ackSeq(device, drawnOffline);
  ackSeq(device, drawnSince);
  const auto ops = readOps("?since=3");
  ASSERT_EQ(ops.ops_size(), 2);
  EXPECT_TRUE(ops.ops(0).late());
  EXPECT_FALSE(ops.ops(1).late()) << "drawn after the connection came back";
}

// Students' own connections: a student of the session's class who is in its room, signed in on
// the student surface, under the write rules.
namespace {

class StudentBoardTest : public CollabTest {
 protected:
  // Students of the session's class (`n` of them), each put in the room; and one of another class.
  std::vector<std::string> studentsInRoom(int n) {
    return server().onServer([&] {
      auto row = server().db().prepare(
          "SELECT st.account_id FROM students st JOIN subjects su ON su.class_id = st.class_id "
          "JOIN lessons l ON l.subject_id = su.id WHERE l.id = ?1 ORDER BY st.account_id LIMIT ?2");
      row.bindAll({session_, int64_t{n}});
      std::vector<std::string> ids;
      while (row.step()) ids.push_back(row.text(0));
      for (const auto& id : ids) {
        server().db().prepare("INSERT INTO session_seats (session_id, account_id, device_id, joined_at) VALUES (?1, ?2, 'd', ?3)")
            .bindAll({session_, id, kCollabNow})
            .run();
      }
      return ids;
    });
  }
  // A student of the session's class who is not in its room.
  std::string anyStudentOutOfTheRoom() {
    return server().onServer([&] {
      auto row = server().db().prepare(
          "SELECT st.account_id FROM students st JOIN subjects su ON su.class_id = st.class_id "
          "JOIN lessons l ON l.subject_id = su.id WHERE l.id = ?1 AND st.account_id NOT IN "
          "(SELECT account_id FROM session_seats WHERE session_id = ?1) LIMIT 1");
      row.bind(1, session_);
      EXPECT_TRUE(row.step());
      return row.text(0);
    });
  }
  std::string studentOfAnotherClass() {
    return server().onServer([&] {
      auto row = server().db().prepare(
          "SELECT st.account_id FROM students st WHERE st.class_id <> (SELECT su.class_id FROM lessons l "
          "JOIN subjects su ON su.id = l.subject_id WHERE l.id = ?1) LIMIT 1");
      row.bind(1, session_);
      EXPECT_TRUE(row.step());
      return row.text(0);
    });
  }

  std::unique_ptr<CollabTestClient> connectedStudent(const std::string& account) {
    auto client = std::make_unique<CollabTestClient>();
    EXPECT_TRUE(client->connect(server().port(), "student." + server().tokenOf(account, std::nullopt, kStudentSurface) +
                                                     ", norvanta.collab.v1").upgraded);
    client->hello(boardId_);
    return client;
  }
  std::unique_ptr<CollabTestClient> joinedStudent(const std::string& account, v1::HelloOk* ok = nullptr) {
    auto client = connectedStudent(account);
    const auto frame = client->nextContent();
    EXPECT_TRUE(frame && frame->has_hello_ok()) << (frame ? frame->ShortDebugString() : "nothing");
    if (ok && frame) *ok = frame->hello_ok();
    return client;
  }

  v1::Op permission(const std::string& opId, const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    auto op = opOn("", opId);
    for (const auto& uid : add) op.mutable_set_permission()->add_add(uid);
    for (const auto& uid : remove) op.mutable_set_permission()->add_remove(uid);
    return op;
  }

  v1::RejectReason rejected(CollabTestClient& client, const v1::Op& op) {
    const auto frame = submit(client, op);
    EXPECT_TRUE(frame.has_reject()) << op.op_id() << ": " << frame.ShortDebugString();
    return frame.reject().reason();
  }

  v1::Op props(const std::string& opId, const std::string& objectId, const std::string& color, std::optional<bool> locked) {
    auto op = setColor(pageId_, opId, objectId);
    auto* p = op.mutable_set_props()->mutable_props();
    p->set_color(color);
    for (int v : {10, 10, 5, 5}) p->add_points(v);
    if (locked) p->set_locked(*locked);
    return op;
  }
};

}  // namespace

TEST_F(StudentBoardTest, AStudentWritesOnTheClassBoardOnlyAfterTheTeacherPermitsIt) {
  const auto students = studentsInRoom(1);
  const std::string& student = students.at(0);
  auto lead = joined(lead_);

  // Not of the class, or of the class but not in the room: no board.
  for (const auto& outsider : {studentOfAnotherClass(), anyStudentOutOfTheRoom()}) {
    auto refused = connectedStudent(outsider);
    EXPECT_TRUE(refused->waitClosed());
    EXPECT_EQ(refused->closeFrameCode(), 4404u) << outsider;
  }

  v1::HelloOk ok;
  auto mine = joinedStudent(student, &ok);
  EXPECT_FALSE(ok.is_teacher());
  EXPECT_FALSE(ok.can_write());
  EXPECT_EQ(rejected(*mine, addObject(pageId_, "before", "s-1", "a")), v1::REJECT_REASON_NO_PERMISSION);

  EXPECT_EQ(ackSeq(*lead, permission("permit", {student}, {})), 1u) << "the refused stroke took no seq";
  const auto changed = mine->nextOf(Frame::kPermChanged);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->perm_changed().can_write());
  EXPECT_EQ(changed->perm_changed().perm().actor_uid(), lead_);

  EXPECT_EQ(ackSeq(*mine, addObject(pageId_, "after", "s-1", "a")), 2u);
  auto heard = lead->nextOf(Frame::kOpBroadcast);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->op_broadcast().op().op_id(), "permit");
  heard = lead->nextOf(Frame::kOpBroadcast);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->op_broadcast().op().op_id(), "after");
  EXPECT_EQ(heard->op_broadcast().uid(), student);

  // Only on the page the teacher is teaching; only their own objects; never a pin.
  ackSeq(*lead, addPage("second-page", "page-2", 1));
  EXPECT_EQ(rejected(*mine, addObject("page-2", "elsewhere", "s-2", "b")), v1::REJECT_REASON_WRONG_PAGE);
  ackSeq(*lead, addObject(pageId_, "teachers", "t-1", "c"));
  EXPECT_EQ(rejected(*mine, deleteObject(pageId_, "not-mine", "t-1")), v1::REJECT_REASON_NO_PERMISSION);
  auto pinned = addObject(pageId_, "pinned", "s-3", "d");
  pinned.mutable_add_object()->mutable_object()->mutable_props()->set_locked(true);
  EXPECT_EQ(rejected(*mine, pinned), v1::REJECT_REASON_NO_PERMISSION);
}

// A student's op lands on the page the class was on at its base_seq (a stroke begun before the
// teacher turned the page lands where it began, also after the server reads the board again) or
// on the page the class is on now; a page the class was never on, or left before the op was
// made, stays closed to them.
TEST_F(StudentBoardTest, AStudentsOpIsJudgedByThePageTheClassWasOnWhenItWasMade) {
  const auto student = studentsInRoom(1).at(0);
  auto lead = joined(lead_);
  auto mine = joinedStudent(student);
  ackSeq(*lead, permission("permit", {student}, {}));  // 1
  ackSeq(*lead, addPage("second-page", "page-2", 1));  // 2
  ackSeq(*lead, addPage("third-page", "page-3", 2));   // 3
  EXPECT_EQ(ackSeq(*lead, currentPage("to-2", "page-2")), 4u);
  EXPECT_EQ(ackSeq(*lead, currentPage("to-3", "page-3")), 5u);

  struct Case {
    const char* name;
    std::string page;
    uint64_t baseSeq;
    bool lands;
  };
  const std::vector<Case> cases = {
      {"begun on the first page before any turn", pageId_, 3, true},
      {"begun on page 2 while the class was there", "page-2", 4, true},
      {"on page 2 made after the class left it", "page-2", 5, false},
      {"on the page the class is on now", "page-3", 5, true},
      {"on the page the class is on now, told before the turn reached the device", "page-3", 4, true},
      {"on the first page, made after the class left it", pageId_, 4, false},
  };
  const auto judge = [&](const std::string& round) {
    for (const auto& c : cases) {
      const auto op = strokeMadeAt(c.page, round + "-" + c.name, c.baseSeq);
      const auto frame = submit(*mine, op);
      if (c.lands) {
        EXPECT_TRUE(frame.has_ack()) << round << ": " << c.name << ": " << frame.ShortDebugString();
      } else {
        EXPECT_TRUE(frame.has_reject() && frame.reject().reason() == v1::REJECT_REASON_WRONG_PAGE)
            << round << ": " << c.name << ": " << frame.ShortDebugString();
      }
    }
  };
  judge("held");
  // The board read afresh from the store knows the same turns.
  server().onServer([&] {
    server().boards().drop(boardId_);
    return 0;
  });
  judge("reread");
}

// Every client puts the previous live page (else the next) in a deleted current page's place;
// the class moves there too, so a student writes where their board stands.
TEST_F(StudentBoardTest, DeletingThePageTheClassIsOnMovesTheClassToItsNeighbour) {
  const auto student = studentsInRoom(1).at(0);
  auto lead = joined(lead_);
  auto mine = joinedStudent(student);
  ackSeq(*lead, permission("permit", {student}, {}));
  ackSeq(*lead, addPage("second-page", "page-2", 1));
  ackSeq(*lead, addPage("third-page", "page-3", 2));
  ackSeq(*lead, currentPage("to-2", "page-2"));
  const auto classPage = [&] {
    return server().onServer([&] { return server().boards().get(server().db(), boardId_, server().now())->board.currentPageId; });
  };
  const auto remove = [&](const std::string& opId, const std::string& page) {
    auto op = opOn(page, opId);
    op.mutable_delete_page()->set_page_id(page);
    return ackSeq(*lead, op);
  };

  // The previous page when there is one ...
  const uint64_t first = remove("delete-2", "page-2");
  EXPECT_EQ(classPage(), pageId_);
  EXPECT_TRUE(submit(*mine, strokeMadeAt(pageId_, "on-first", first)).has_ack());
  EXPECT_EQ(rejected(*mine, strokeMadeAt("page-3", "on-third", first)), v1::REJECT_REASON_WRONG_PAGE);
  // ... else the next; deleting a page the class is not on moves nothing.
  const uint64_t second = remove("delete-first", pageId_);
  EXPECT_EQ(classPage(), "page-3");
  ackSeq(*lead, addPage("fourth-page", "page-4", 1));
  remove("delete-4", "page-4");
  EXPECT_EQ(classPage(), "page-3");
  EXPECT_TRUE(submit(*mine, strokeMadeAt("page-3", "on-third-after", second)).has_ack());

  // The board read again from the store replays the same turns: it stands on the same page and
  // judges an op made between the deletions alike.
  server().onServer([&] {
    server().boards().drop(boardId_);
    return 0;
  });
  EXPECT_EQ(classPage(), "page-3");
  EXPECT_TRUE(submit(*mine, strokeMadeAt("page-3", "after-reread", second)).has_ack());
}

TEST_F(StudentBoardTest, TeacherPinsAndUnpinsAStudentsObjectAndTheStudentStillEditsIt) {
  const auto student = studentsInRoom(1).at(0);
  auto lead = joined(lead_);
  auto mine = joinedStudent(student);
  ackSeq(*lead, permission("permit", {student}, {}));
  ackSeq(*mine, addObject(pageId_, "draw", "mine", "m"));

  ackSeq(*lead, props("pin", "mine", "blue", true));
  ackSeq(*mine, props("edit-pinned", "mine", "green", true));
  EXPECT_EQ(rejected(*mine, props("unpin-by-student", "mine", "green", false)), v1::REJECT_REASON_NO_PERMISSION);
  ackSeq(*lead, props("unpin", "mine", "green", false));
  ackSeq(*mine, props("edit-unpinned", "mine", "red", false));
  ackSeq(*mine, props("edit-again", "mine", "black", std::nullopt));

  const auto reply = server().get("/edu/collab/boards/" + boardId_ + "/pages/" + pageId_ + "/snapshot",
                                  {{"Authorization", "Bearer " + server().tokenOf(student, std::nullopt, kStudentSurface)},
                                   {"X-Requested-With", "norvanta"}, {"X-Norvanta-Surface", "student"}});
  ASSERT_EQ(reply.status, 200u) << "a student in the room reads the board over HTTP too";
  v1::PageSnapshot snapshot;
  ASSERT_TRUE(snapshot.ParseFromString(reply.body));
  ASSERT_EQ(snapshot.objects_size(), 1);
  EXPECT_EQ(snapshot.objects(0).props().color(), "black");
  EXPECT_FALSE(snapshot.objects(0).props().locked());
}

TEST_F(StudentBoardTest, ARevokedWritersLiveStrokeIsCancelledOnEveryOtherConnection) {
  const auto students = studentsInRoom(2);
  const std::string& writer = students.at(0);
  auto lead = joined(lead_);
  auto assistant = joined(assistant_);
  auto drawing = joinedStudent(writer);
  auto watching = joinedStudent(students.at(1));
  ackSeq(*lead, permission("permit", {writer}, {}));
  const auto granted = drawing->nextOf(Frame::kPermChanged);
  ASSERT_TRUE(granted);
  EXPECT_TRUE(granted->perm_changed().can_write());

  v1::ClientFrame progress;
  progress.mutable_stroke_progress()->set_stroke_id("live-1");
  progress.mutable_stroke_progress()->set_page_id(pageId_);
  for (int v : {1, 2, 3, 4}) progress.mutable_stroke_progress()->add_points(v);
  drawing->send(progress);
  for (auto* other : {lead.get(), assistant.get(), watching.get()}) {
    const auto live = other->nextOf(Frame::kStrokeProgress);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->stroke_progress().uid(), writer);
  }

  ackSeq(*lead, permission("revoke", {}, {writer}));
  for (auto* other : {lead.get(), assistant.get(), watching.get()}) {
    const auto cancel = other->nextOf(Frame::kStrokeCancel);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->stroke_cancel().stroke_id(), "live-1");
  }
  const auto lost = drawing->nextOf(Frame::kPermChanged);
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->perm_changed().can_write());
  // What it goes on drawing reaches nobody, and its stroke is refused.
  drawing->send(progress);
  EXPECT_FALSE(watching->nextOf(Frame::kStrokeProgress, 300ms));
  EXPECT_EQ(rejected(*drawing, addObject(pageId_, "too-late", "live-1", "z")), v1::REJECT_REASON_NO_PERMISSION);
}

TEST_F(StudentBoardTest, AStudentRemovedFromTheRoomLosesTheBoard) {
  const auto student = studentsInRoom(1).at(0);
  auto mine = joinedStudent(student);
  const Clock clock = Clock::startingAt(kCollabNow);
  server().onServer([&] {
    ClassRoom room(server().db(), clock, {});
    room.onLeftRoom([&](const std::string& sessionId, const std::string& accountId) {
      server().hub().dropStudent(sessionId, accountId);
    });
    return std::holds_alternative<std::string>(room.remove(SessionInfo{"", lead_, "", std::nullopt, {}, ""}, session_, student));
  });
  EXPECT_TRUE(mine->waitClosed());
  EXPECT_EQ(mine->closeFrameCode(), 4404u);
  auto again = connectedStudent(student);
  EXPECT_TRUE(again->waitClosed());
  EXPECT_EQ(again->closeFrameCode(), 4404u);
}
