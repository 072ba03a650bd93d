// Rules of the board socket that need no storage.
#include <gtest/gtest.h>

#include "board_store/op_rules.h"

using namespace norvanta::server;
namespace v1 = norvanta::collab::v1;

// The starting table has writers a, b and c, the auto switch on, student b on stage, and version
// 7. A full writer list replaces the set with its duplicates dropped, takes the auto flag from the
// op, and clears the stage student if they are no longer a writer. Once any add or remove is
// present, the full list and the switch are ignored and only the delta applies. A uid that is both
// added and removed ends up removed.
TEST(OpRules, PermissionChangesApplyDeltasToTheCurrentSetAndKeepTheStageStudentAWriter) {
  const PermTable current{{"a", "b", "c"}, true, "b", 7};
  struct Case {
    const char* name;
    std::vector<std::string> writers, add, remove;
    bool writersAuto;
    std::vector<std::string> expected;
    bool expectedAuto;
    std::string expectedStage;
  };
  const std::vector<Case> cases = {
      {"full set replaces", {"c", "d", "c"}, {}, {}, false, {"c", "d"}, false, ""},
      {"delta ignores the full set and the switch", {"x"}, {"d"}, {"a"}, false, {"b", "c", "d"}, true, "b"},
      {"removing the stage student takes them off the board", {}, {}, {"b"}, false, {"a", "c"}, true, ""},
      {"adding one already there changes nothing", {}, {"a"}, {}, false, {"a", "b", "c"}, true, "b"},
      {"a uid both added and removed is removed", {}, {"e"}, {"e"}, false, {"a", "b", "c"}, true, "b"},
  };
  for (const auto& c : cases) {
    v1::SetPermission op;
    for (const auto& uid : c.writers) op.add_writers(uid);
    for (const auto& uid : c.add) op.add_add(uid);
    for (const auto& uid : c.remove) op.add_remove(uid);
    op.set_writers_auto(c.writersAuto);
    // Each case starts from the same `current`, so no case sees what an earlier case changed.
    const auto next = permissionAfter(current, op);
    EXPECT_EQ(next.writers, c.expected) << c.name;
    EXPECT_EQ(next.writersAuto, c.expectedAuto) << c.name;
    EXPECT_EQ(next.stageUid, c.expectedStage) << c.name;
    // Every result is version 7 plus one, whether or not the writer set actually changed.
    EXPECT_EQ(next.version, 8u) << c.name;
  }
}

TEST(OpRules, LatenessIsJudgedOnTheServersClockThroughTheHelloOffset) {
  // The device runs 60 s behind: offset +60 000.
  const int64_t offset = 60'000;
  const int64_t serverNow = 1'000'000'000;
  // Converts "sent this long ago on the server's clock" into the device's clock by taking off the
  // offset. For example, sentAgo(5000) = 1 000 000 000 − 60 000 − 5 000 = 999 935 000. Adding the
  // offset back gives 999 995 000, which is exactly 5 s before serverNow.
  const auto sentAgo = [&](int64_t ms) { return static_cast<uint64_t>(serverNow - offset - ms); };
  v1::Op permission;
  permission.mutable_set_permission();
  v1::Op clear;
  clear.mutable_clear_page();
  v1::Op add;
  add.mutable_add_object();
  struct Case {
    const char* name;
    v1::Op op;
    uint64_t sentMs;
    std::optional<int64_t> offset;
    bool stale;
  };
  // The limits are inclusive: 5 s for permission changes and 9.5 s for page clears, while other
  // kinds have no limit. A sent time of 0, or a missing hello offset, means lateness cannot be
  // judged, so the op is let through.
  const std::vector<Case> cases = {
      {"permission at 5 s", permission, sentAgo(5'000), offset, false},
      {"permission past 5 s", permission, sentAgo(5'001), offset, true},
      {"clear at 9.5 s", clear, sentAgo(9'500), offset, false},
      {"clear past 9.5 s", clear, sentAgo(9'501), offset, true},
      {"other kinds are never stale", add, sentAgo(600'000), offset, false},
      {"no sent time", permission, 0, offset, false},
      {"no hello clock", permission, sentAgo(60'000), std::nullopt, false},
  };
  // Each case is taken by value so that its op can be stamped with `sentMs` without changing the
  // table.
  for (auto c : cases) {
    c.op.set_sent_ms(c.sentMs);
    EXPECT_EQ(isStale(c.op, c.offset, serverNow), c.stale) << c.name;
  }
}

TEST(OpRules, RateBucketLetsAPacedSenderThroughAndStopsAFasterOne) {
  // The client's own pacing: a burst of 40, then 40 a second, for ten seconds.
  RateBucket paced(50);
  int64_t at = 0;
  // The bucket starts full at 50, so a burst of 40 at time 0 leaves 10 tokens. From then on, each
  // 25 ms step adds 1.25 tokens while only one is taken, so the paced sender never runs dry.
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(paced.take(at)) << "burst " << i;
  for (int i = 0; i < 400; ++i) EXPECT_TRUE(paced.take(at += 25)) << "paced " << i;

  // 51 at once, or 60 a second for long, is more than 50 a second.
  RateBucket burst(50);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(burst.take(1000));
  EXPECT_FALSE(burst.take(1000));
  // The expectation here implies a refill of one token per 20 ms, which is 50 a second.
  EXPECT_TRUE(burst.take(1020)) << "one token back after 20 ms";
  RateBucket fast(50);
  bool refused = false;
  // At 60 ops a second against a refill of 50, the bucket drains by about 10 tokens a second. Its
  // 50 tokens run out after roughly 5 s, near the 300th op, and the 600-op bound of ten seconds
  // stops the loop if no refusal ever comes. Integer division rounds the send times to whole
  // milliseconds.
  for (int i = 0; i < 600 && !refused; ++i) refused = !fast.take(i * 1000 / 60);
  EXPECT_TRUE(refused);
}

TEST(OpRules, ServerOnlyFieldsAndPagesNamedTwice) {
  v1::Op op;
  op.mutable_add_page()->set_page_id("p");
  // An AddPage that carries only its page id is the form a client may send.
  EXPECT_FALSE(carriesServerOnlyFields(op));
  for (const auto& set : std::vector<std::function<void(v1::AddPage&)>>{
           [](auto& p) { p.set_background_asset_id("a"); }, [](auto& p) { p.set_due_at_ms(5); },
           [](auto& p) { p.set_share_id("s"); }, [](auto& p) { p.set_source_idx(2); }}) {
    // Each setter is applied to a fresh copy, so every case checks one server-only field on its
    // own.
    v1::Op sent = op;
    set(*sent.mutable_add_page());
    EXPECT_TRUE(carriesServerOnlyFields(sent));
  }
  // When the envelope has no page id, the page named by the kind is used. When the envelope and
  // the kind name different pages, no page is returned.
  EXPECT_EQ(pageOfOp(op), "p") << "the envelope may leave the page to the kind";
  op.set_page_id("q");
  EXPECT_EQ(pageOfOp(op), std::nullopt) << "two different pages";
}

// A missing `locked` counts the same as `locked = false`, so an object is only a change when it
// moves between pinned and not pinned. `trace` follows the same rule: leaving it out of an edit to
// a traced object counts as dropping it. A null `current` means a new object, which is compared
// against the unpinned, untraced state.
TEST(OpRules, AStudentMayCarryPinAndTracingOnlyAsTheyAre) {
  const auto props = [](std::optional<bool> locked, std::optional<bool> trace) {
    v1::ObjectProps p;
    p.set_color("red");
    if (locked) p.set_locked(*locked);
    if (trace) p.set_trace(*trace);
    return p;
  };
  const auto never = props(std::nullopt, std::nullopt);
  const auto unpinned = props(false, std::nullopt);  // pinned once, then unpinned
  const auto pinned = props(true, std::nullopt);
  const auto traced = props(std::nullopt, true);
  struct Case {
    const char* name;
    const v1::ObjectProps* current;  // null = a new object
    v1::ObjectProps next;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"new object without either field", nullptr, never, false},
      {"new object with locked = false, as the client sends it", nullptr, props(false, false), false},
      {"new object pinned", nullptr, pinned, true},
      {"new object traced", nullptr, traced, true},
      {"an unpinned object edited with locked = false", &unpinned, props(false, std::nullopt), false},
      {"an unpinned object edited without locked", &unpinned, never, false},
      {"a never-pinned object edited with locked = false", &never, unpinned, false},
      {"pinning", &unpinned, pinned, true},
      {"unpinning with locked = false", &pinned, unpinned, true},
      {"unpinning by leaving locked out", &pinned, never, true},
      {"a pinned object keeping its pin", &pinned, pinned, false},
      {"dropping the tracing", &traced, never, true},
      {"a traced object keeping it", &traced, props(false, true), false},
  };
  for (const auto& c : cases) EXPECT_EQ(changesStaffOnlyProps(c.current, c.next), c.changes) << c.name;
}

TEST(OpRules, RejectCountsStrokesInARunOfRefusalsForOneReason) {
  const auto piece = [](const std::string& opId, const std::string& objectId, const std::string& group) {
    v1::Op op;
    op.set_op_id(opId);
    op.mutable_add_object()->mutable_object()->set_id(objectId);
    // Both calls reach the same AddObject message, so the id and the group end up on one object.
    op.mutable_add_object()->mutable_object()->set_group_id(group);
    return op;
  };
  v1::Op erase;
  erase.set_op_id("erase");
  erase.mutable_delete_()->set_id("o9");
  const auto lost = v1::REJECT_REASON_PAGE_CHANGED;
  const auto gone = v1::REJECT_REASON_UNKNOWN_PAGE;
  struct Step {
    const char* name;
    std::optional<v1::Op> op;  // none = an op accepted
    v1::RejectReason reason;
    uint32_t n;
  };
  // Within a run for one reason, stroke pieces that share a group count once. A stroke without a
  // group counts by its object id, and any other op counts by its op id. A different reason
  // restarts the count at 1, and switching back does the same. `accepted()` resets the count to 0,
  // so a group already counted is counted again from 1.
  const std::vector<Step> steps = {
      {"first piece of a long stroke", piece("a1", "o1", "g1"), lost, 1},
      {"its second piece is the same stroke", piece("a2", "o2", "g1"), lost, 1},
      {"its third piece too", piece("a3", "o3", "g1"), lost, 1},
      {"a stroke without a group counts by its object", piece("b1", "o4", ""), lost, 2},
      {"the same object resent is not counted again", piece("b2", "o4", ""), lost, 2},
      {"an op that is not a stroke counts once", erase, lost, 3},
      {"the same op refused again", erase, lost, 3},
      {"another reason starts a new count", piece("c1", "o5", "g1"), gone, 1},
      {"back to the first reason counts afresh", piece("c2", "o6", "g2"), lost, 1},
      {"an accepted op ends the run", std::nullopt, lost, 0},
      {"and the same stroke counts from 1 again", piece("c3", "o7", "g2"), lost, 1},
  };
  // One counter is carried through every step, so the order of the steps is part of the test.
  RejectCount count;
  for (const auto& s : steps) {
    if (!s.op) {
      count.accepted();
      continue;
    }
    EXPECT_EQ(count.refused(*s.op, s.reason), s.n) << s.name;
  }
}
