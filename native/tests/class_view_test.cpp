/*
 * Drives a core's shared-view ops through a single handle. Driver sets a role, feeds local
 * gestures and remote views, and toggles the lock and hold flags. Each VS_TICK reply is decoded
 * into a Tick: the view shown, the animation state, the wake delay, a send kind with its integer
 * view, the free, locked, away and held flags, and the class view. Views cross the wire as
 * integers: x and y scaled by 10 and zoom by 1000, so zoom 2 at x 400 is sent as 2000 and 4000.
 */
#include "board_core/class_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "board_core/core.h"
#include "board_core/ops.h"

using namespace norvanta::board_core;

namespace {

// The sx, sy and sz fields are filled only when kind is nonzero; kind 1 is a live send and kind 2
// is sent after the gesture ends.
struct Tick {
  View display;
  bool animating;
  double wake;
  int kind;
  std::int32_t sx = 0, sy = 0;
  std::uint32_t sz = 0;
  bool free, locked, away, held;
  View classView;
};

// Drives one core through its call entry, as the interface does.
struct Driver {
  CoreSet set;
  std::uint32_t h = set.create();

  std::optional<std::vector<std::uint8_t>> call(std::uint32_t op, Writer& w) { return set.call(h, op, w.buffer()); }
  void role(std::uint8_t r) {
    Writer w;
    w.u8(r);
    ASSERT_TRUE(call(VS_ROLE, w));
  }
  // Sends a gesture kind, its f64 arguments and the time. The reply is a result byte, which the
  // tests read as 0 when the view changed, 1 when held and 2 when locked, followed by the view now
  // shown.
  std::uint8_t input(std::uint8_t kind, std::initializer_list<double> args, double now, View* display = nullptr) {
    Writer w;
    w.u8(kind);
    for (double v : args) w.f64(v);
    w.f64(now);
    auto r = call(VS_INPUT, w);
    EXPECT_TRUE(r);
    Reader rr(r->data(), r->size());
    std::uint8_t res = rr.u8();
    View d{rr.f64(), rr.f64(), rr.f64()};
    if (display) *display = d;
    return res;
  }
  bool remote(std::int32_t x, std::int32_t y, std::uint32_t zoom, const char* uid, double sent, bool commit) {
    Writer w;
    w.i32(x);
    w.i32(y);
    w.u32(zoom);
    w.str(uid);
    w.f64(sent);
    w.boolean(commit);
    auto r = call(VS_REMOTE, w);
    EXPECT_TRUE(r);
    // The first byte of the reply is nonzero only when the remote view was taken.
    return (*r)[0] != 0;
  }
  void flag(std::uint32_t op, bool v) {
    Writer w;
    w.boolean(v);
    ASSERT_TRUE(call(op, w));
  }
  Tick tick(double now) {
    Writer w;
    w.f64(now);
    auto r = call(VS_TICK, w);
    EXPECT_TRUE(r);
    Reader rr(r->data(), r->size());
    Tick t{};
    t.display = {rr.f64(), rr.f64(), rr.f64()};
    t.animating = rr.boolean();
    t.wake = rr.f64();
    t.kind = rr.u8();
    if (t.kind) {
      t.sx = rr.i32();
      t.sy = rr.i32();
      t.sz = rr.u32();
    }
    // The free flag is read as a u8 compared with 1, not as a boolean.
    t.free = rr.u8() == 1;
    t.locked = rr.boolean();
    t.away = rr.boolean();
    t.held = rr.boolean();
    t.classView = {rr.f64(), rr.f64(), rr.f64()};
    EXPECT_TRUE(rr.ok());
    EXPECT_TRUE(rr.atEnd());
    return t;
  }
};

TEST(ClassView, ClampsAndComparesViews) {
  // Zoom is capped at 4 and x at 0, and y stops at 900 − 900/4 = 675, the highest value at which a
  // 900-high board still fills the view at zoom 4.
  View v = clampView({-5, 2000, 9});
  EXPECT_EQ(v.zoom, 4);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 900 - 900 / 4.0);
  EXPECT_EQ(clampView({std::nan(""), 1, std::nan("")}).zoom, 1);
  // Offsets of 0.19 count as the same view, while 0.25 does not.
  EXPECT_TRUE(sameView({10, 10, 2}, {10.19, 9.81, 2.001}));
  EXPECT_FALSE(sameView({10, 10, 2}, {10.25, 10, 2}));
}

TEST(ClassView, AControllerSendsLiveAtMost20PerSecondAndCommitsAtTheEnd) {
  Driver d;
  d.role(ClassView::CONTROLLER);
  View shown;
  EXPECT_EQ(d.input(0, {0.5, 0.5, 2}, 0, &shown), 0);
  EXPECT_DOUBLE_EQ(shown.zoom, 2);
  EXPECT_DOUBLE_EQ(shown.x, 400);
  auto t1 = d.tick(1);
  EXPECT_EQ(t1.kind, 1);
  // The live send carries x 400 as 4000 and zoom 2 as 2000.
  EXPECT_EQ(t1.sx, 4000);
  EXPECT_EQ(t1.sz, 2000u);
  d.input(1, {-0.1, 0}, 10);
  EXPECT_EQ(d.tick(20).kind, 0);  // within 50 ms of the last live view
  auto t3 = d.tick(60);
  EXPECT_EQ(t3.kind, 1);
  EXPECT_GT(t3.wake, 0);
  Writer end;
  ASSERT_TRUE(d.call(VS_GESTURE_END, end));
  auto t4 = d.tick(70);
  // Ending the gesture gives a kind-2 send on the next tick, after which nothing more is sent.
  EXPECT_EQ(t4.kind, 2);
  EXPECT_EQ(d.tick(500).kind, 0);
}

TEST(ClassView, AFollowerGlidesToTheClassViewAndCanWanderOffUnlessLocked) {
  Driver d;
  d.role(ClassView::FOLLOWER);
  EXPECT_TRUE(d.remote(4000, 2250, 2000, "teacher", 1000, true));
  EXPECT_FALSE(d.remote(4000, 2250, 2000, "teacher", 1000, false));  // same time, not a commit
  double now = 0;
  Tick t = d.tick(now);
  EXPECT_TRUE(t.animating);
  // While it is gliding, the tick asks to be woken again in 16 ms.
  EXPECT_EQ(t.wake, 16);
  int frames = 0;
  while (t.animating && frames < 200) t = d.tick(now += 16), ++frames;
  EXPECT_LT(frames, 60);
  EXPECT_DOUBLE_EQ(t.display.zoom, 2);
  EXPECT_DOUBLE_EQ(t.display.x, 400);
  // Zooming on its own makes it free; a new class view then only marks it away.
  EXPECT_EQ(d.input(2, {1, 0.5, 0.5}, now), 0);
  EXPECT_TRUE(d.remote(0, 0, 1000, "teacher", 2000, true));
  t = d.tick(now += 16);
  EXPECT_TRUE(t.free);
  EXPECT_TRUE(t.away);
  EXPECT_FALSE(t.animating);
  // A lock sends it back and refuses its gestures.
  d.flag(VS_LOCK, true);
  // A locked follower gets result 2 for its own gestures and is sent back to the class view.
  EXPECT_EQ(d.input(1, {0.1, 0.1}, now), 2);
  t = d.tick(now += 16);
  EXPECT_FALSE(t.free);
  EXPECT_TRUE(t.locked);
  EXPECT_TRUE(t.animating);
}

TEST(ClassView, ViewsArrivingWhileTheHandIsDownWaitForItToLift) {
  Driver d;
  d.role(ClassView::CONTROLLER);
  d.flag(VS_HOLD, true);
  EXPECT_EQ(d.input(1, {0.1, 0}, 0), 1);  // held: nothing changes
  // A view arriving while the hold is on is kept back, so the class view stays at zoom 1 until the
  // hold is released.
  EXPECT_TRUE(d.remote(3000, 0, 2000, "assistant", 100, true));
  EXPECT_EQ(d.tick(10).classView.zoom, 1);
  d.flag(VS_HOLD, false);
  auto t = d.tick(20);
  EXPECT_DOUBLE_EQ(t.classView.zoom, 2);
  EXPECT_DOUBLE_EQ(t.classView.x, 300);
}

TEST(ClassView, SenderClocksOldMessagesAndRestarts) {
  Driver d;
  d.role(ClassView::FOLLOWER);
  EXPECT_TRUE(d.remote(0, 0, 1000, "t", 5000, false));
  EXPECT_FALSE(d.remote(0, 0, 1000, "t", 4500, false));   // older by up to 1000 ms
  EXPECT_FALSE(d.remote(0, 0, 1000, "t", 100, false));    // far older: suspect
  EXPECT_TRUE(d.remote(0, 0, 1000, "t", 250, false));     // again, within 300 ms: a restarted clock
  EXPECT_TRUE(d.remote(0, 0, 1000, "t", 260, false));
  // Solo machines ignore remote views; non-finite arguments fail the call.
  Driver solo;
  // A core whose role was never set rejects remote views.
  EXPECT_FALSE(solo.remote(0, 0, 1000, "t", 1, true));
  Writer bad;
  bad.u8(0);
  for (double v : {0.5, 0.5, std::nan(""), 0.0}) bad.f64(v);
  // A NaN argument makes the whole VS_INPUT call fail.
  EXPECT_FALSE(solo.call(VS_INPUT, bad));
}

}  // namespace
