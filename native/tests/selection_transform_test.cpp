/*
 * Tests the selection frame: which handle a press hits, and how SelectionTransform turns a drag
 * into an affine matrix, snap guides and, for similar transforms, an integer transform. It also
 * tests how XF_APPLY on a CoreSet applies such an integer transform. readUpdate decodes one update
 * buffer field by field in wire order. update returns false until begin has been called.
 */
#include "board_core/selection_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "board_core/core.h"
#include "board_core/ops.h"

using namespace norvanta::board_core;

namespace {

// Centre (400, 300), 200 by 100, unrotated, so the corners lie at x 300 or 500 and y 250 or 350.
const Obb BOX{400, 300, 200, 100, 0};

TEST(SelectionTransform, HitsHandlesInOrder) {
  struct Case {
    double x, y;
    Handle want;
  };
  // The rotate handle sits 28 above the midpoint of the top edge; points 2 to 3 units off the
  // border still hit their edge.
  const Case cases[] = {
      {400, 300 - 50 - 28, H_ROTATE}, {300, 250, H_NW}, {500, 250, H_NE}, {500, 350, H_SE}, {300, 350, H_SW},
      {400, 248, H_N},  {400, 353, H_S},  {503, 300, H_E}, {297, 300, H_W},  {400, 300, H_MOVE},
      {700, 700, H_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(hitHandle(BOX, c.x, c.y, 10, 28, true, true, true), c.want) << c.x << "," << c.y;
  // Without corners and edges a corner press is a move; a rotated frame is hit in its own axes.
  EXPECT_EQ(hitHandle(BOX, 300, 250, 10, 28, false, false, false), H_MOVE);
  Obb turned{400, 300, 200, 100, std::acos(-1.0) / 2};
  // Local (100, −50) after undoing the quarter turn: the frame's own north-east corner.
  EXPECT_EQ(hitHandle(turned, 400 + 50, 300 + 100, 10, 28, true, true, true), H_NE);
}

// Fields in wire order: six matrix entries, rotation, uniform scale, per-axis scales, the similar
// flag, the new frame, guides as axis and position, then the integer transform only when hasXf is
// set.
struct Update {
  double m[6], rotation, scale, sx, sy;
  bool similar;
  Obb frame;
  std::vector<std::pair<int, double>> guides;
  bool hasXf;
  double xf[8];
};
Update readUpdate(Writer& w) {
  Reader r(w.buffer().data(), w.buffer().size());
  Update u{};
  for (double& v : u.m) v = r.f64();
  u.rotation = r.f64();
  u.scale = r.f64();
  u.sx = r.f64();
  u.sy = r.f64();
  u.similar = r.boolean();
  u.frame = {r.f64(), r.f64(), r.f64(), r.f64(), r.f64()};
  std::uint32_t n = r.u32();
  // The axis is read into its own variable first, so the u8 is taken before the f64 as the wire
  // order requires.
  for (std::uint32_t i = 0; i < n; ++i) {
    int axis = r.u8();
    u.guides.push_back({axis, r.f64()});
  }
  u.hasXf = r.boolean();
  if (u.hasXf)
    for (double& v : u.xf) v = r.f64();
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
  return u;
}

TEST(SelectionTransform, MoveSnapsToThePageCentreAndClamps) {
  SelectionTransform t;
  Writer none;
  EXPECT_FALSE(t.update(0, 0, false, false, none));
  ASSERT_TRUE(t.begin(H_MOVE, BOX, 400, 300, false, {}, {}, 6, 8));
  Writer w;
  ASSERT_TRUE(t.update(797, 300, false, false, w));  // centre 797 → snaps to 800
  auto u = readUpdate(w);
  // The snapped centre 800 means a translation of 400 in the matrix.
  EXPECT_DOUBLE_EQ(u.m[4], 400);
  ASSERT_EQ(u.guides.size(), 1u);
  EXPECT_EQ(u.guides[0], (std::pair<int, double>{0, 800}));
  ASSERT_TRUE(u.hasXf);
  // The integer transform holds that 400 as 4000.
  EXPECT_EQ(u.xf[4], 4000);
  Writer alt;
  // Setting the fourth argument turns snapping off and leaves the raw 397.
  t.update(797, 300, false, true, alt);
  EXPECT_DOUBLE_EQ(readUpdate(alt).m[4], 397);
  Writer far;
  t.update(5000, 300, false, true, far);
  auto f = readUpdate(far);
  EXPECT_DOUBLE_EQ(f.frame.cx, 1600);  // the centre stays on the page
}

TEST(SelectionTransform, RotateCatchesAt45AndStepsBy15WithShift) {
  SelectionTransform t;
  // Pressing at (500, 300) starts the angle at 0 about the centre (400, 300).
  ASSERT_TRUE(t.begin(H_ROTATE, BOX, 500, 300, false, {}, {}, 6, 8));
  const double deg = std::acos(-1.0) / 180;
  Writer w;
  // 43° is caught to 45°, which the integer transform holds as 4500.
  t.update(400 + 100 * std::cos(43 * deg), 300 + 100 * std::sin(43 * deg), false, false, w);
  auto u = readUpdate(w);
  EXPECT_NEAR(u.rotation, 45 * deg, 1e-12);
  ASSERT_TRUE(u.hasXf);
  EXPECT_EQ(u.xf[6], 4500);
  Writer s;
  // With the third argument set, 20° steps to the nearest 15°.
  t.update(400 + 100 * std::cos(20 * deg), 300 + 100 * std::sin(20 * deg), true, false, s);
  EXPECT_NEAR(readUpdate(s).rotation, 15 * deg, 1e-12);
}

TEST(SelectionTransform, CornerResizeKeepsTheOppositeCornerAndRespectsTheMinimum) {
  SelectionTransform t;
  ASSERT_TRUE(t.begin(H_SE, BOX, 500, 350, false, {}, {}, 6, 8));
  Writer w;
  t.update(700, 450, false, false, w);  // double size
  auto u = readUpdate(w);
  EXPECT_TRUE(u.similar);
  EXPECT_NEAR(u.scale, 2, 1e-12);
  // The nw corner (300, 250) stays put.
  EXPECT_NEAR(u.m[0] * 300 + u.m[2] * 250 + u.m[4], 300, 1e-9);
  EXPECT_NEAR(u.m[1] * 300 + u.m[3] * 250 + u.m[5], 250, 1e-9);
  // With the north-west edge staying at x 300, a width of 400 puts the centre at 500.
  EXPECT_NEAR(u.frame.w, 400, 1e-9);
  EXPECT_NEAR(u.frame.cx, 500, 1e-9);
  Writer tiny;
  // Dragging onto the fixed corner collapses the box; the 2:1 ratio is kept, so the width ends at
  // twice the smallest height.
  t.update(300, 250, false, false, tiny);
  EXPECT_NEAR(readUpdate(tiny).frame.w, 16, 1e-9);  // at least 8 units along the height (×0.08)
  // An edge stretches one axis only: not similar, no integer transform.
  ASSERT_TRUE(t.begin(H_E, BOX, 500, 300, false, {}, {}, 6, 8));
  Writer e;
  // Width 200 → 300 about the west edge gives sx 1.5.
  t.update(600, 300, false, false, e);
  auto ue = readUpdate(e);
  EXPECT_FALSE(ue.similar);
  EXPECT_FALSE(ue.hasXf);
  EXPECT_NEAR(ue.sx, 1.5, 1e-12);
}

TEST(SelectionTransform, ApplyIsTheIntegerArithmeticAndInverts) {
  CoreSet set;
  auto h = set.create();
  // Writes the eight transform doubles, then the mode byte, then the mode's arguments. This
  // transform doubles x and y, adds (10, −20) and turns by 9000.
  auto apply = [&](std::uint8_t mode, auto&& args) {
    Writer w;
    for (double v : {2'000'000.0, 0.0, 0.0, 2'000'000.0, 10.0, -20.0, 9000.0, 2'000'000.0}) w.f64(v);
    w.u8(mode);
    args(w);
    return set.call(h, XF_APPLY, w.buffer());
  };
  auto pts = apply(0, [](Writer& w) { w.i32Array(std::vector<std::int32_t>{100, 50}); });
  ASSERT_TRUE(pts);
  Reader pr(pts->data(), pts->size());
  // Mode 0 maps points: 2·100 + 10 = 210 and 2·50 − 20 = 80.
  EXPECT_EQ(pr.i32Array(), (std::vector<std::int32_t>{210, 80}));
  auto rot = apply(2, [](Writer& w) { w.i32(17000); });
  Reader rr(rot->data(), rot->size());
  // Mode 2: 17000 + 9000 = 26000, brought into range as −10000.
  EXPECT_EQ(rr.i32(), -10000);
  auto fs = apply(3, [](Writer& w) { w.u32(30); });
  Reader fr(fs->data(), fs->size());
  // Mode 3 doubles the font size.
  EXPECT_EQ(fr.u32(), 60u);
  auto inv = apply(4, [](Writer&) {});
  Reader ir(inv->data(), inv->size());
  ASSERT_TRUE(ir.boolean());
  // Mode 4 returns the inverse: halve, shift by (−5, 10) and turn by −9000.
  double want[8] = {500'000, 0, 0, 500'000, -5, 10, -9000, 500'000};
  for (double v : want) EXPECT_EQ(ir.f64(), v);
  // Not an integer transform, or an unknown mode: the call fails.
  Writer bad;
  for (double v : {1.5, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1'000'000.0}) bad.f64(v);
  bad.u8(4);
  // A matrix entry of 1.5 is not an integer, so the call returns nothing.
  EXPECT_FALSE(set.call(h, XF_APPLY, bad.buffer()));
  // Mode 9 is unknown.
  EXPECT_FALSE(apply(9, [](Writer&) {}));
}

}  // namespace
