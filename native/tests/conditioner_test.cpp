/*
 * Drives InkConditioner through its begin, push or tick, and end calls, and decodes the byte
 * buffer that each call writes through a Writer. Each push or tick answer is read as fixed points,
 * their times, the still-open tail and a wake time. The end answer adds settled points, sample
 * counts and three further counts. Both readers expect each buffer to be consumed exactly to its
 * end, so a field added or reordered on the writing side fails these tests.
 */
#include "board_core/conditioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using norvanta::board_core::InkConditioner;
using norvanta::board_core::Reader;
using norvanta::board_core::Writer;

namespace {

struct Update {
  std::vector<float> fixed;
  std::vector<double> times;
  std::vector<float> tail;
  double wake = 0;
};
// Field order in the braced initializer is the wire order; elements of a braced list are evaluated
// left to right, so the four reads happen in sequence.
Update readUpdate(Writer& w) {
  Reader r(w.buffer().data(), w.buffer().size());
  Update u{r.f32Array(), r.f64Array(), r.f32Array(), r.f64()};
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
  return u;
}

struct Final {
  std::vector<float> fixed, settled;
  std::vector<double> times;
  std::uint32_t samples, kept, counts[3];
};
Final readFinal(Writer& w) {
  Reader r(w.buffer().data(), w.buffer().size());
  Final f;
  f.fixed = r.f32Array();
  f.times = r.f64Array();
  f.settled = r.f32Array();
  f.samples = r.u32();
  f.kept = r.u32();
  // Six f32 values between kept and the counts are read only to reach the counts.
  for (int i = 0; i < 6; ++i) r.f32();
  for (auto& c : f.counts) c = r.u32();
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
  return f;
}

TEST(InkConditioner, MeltsAStaircaseIntoItsLineAndSettlesEveryPoint) {
  InkConditioner c;
  c.begin(1, 1, 0, 0, 0, 3);
  // A slow diagonal drawn with a mouse: one pixel right, then one down, 8 ms apart.
  std::vector<double> raw;
  double x = 0, y = 0, t = 0;
  for (int i = 0; i < 60; ++i) {
    (i % 2 ? y : x) += 1;
    t += 8;
    raw.insert(raw.end(), {x, y, t});
  }
  std::vector<float> all{0, 0};  // the press point, which the stroke holds from the start
  // Steps of 6 doubles push two points per call, 30 calls in all; the time passed is that of the
  // batch's first point.
  for (std::size_t i = 0; i < raw.size(); i += 6) {
    Writer w;
    std::vector<double> batch(raw.begin() + i, raw.begin() + std::min(raw.size(), i + 6));
    ASSERT_TRUE(c.push(batch, raw[i + 2], w));
    auto u = readUpdate(w);
    EXPECT_EQ(u.fixed.size(), u.times.size() * 2);
    all.insert(all.end(), u.fixed.begin(), u.fixed.end());
  }
  Writer e;
  ASSERT_TRUE(c.end(t, 0.18, e));
  auto f = readFinal(e);
  all.insert(all.end(), f.fixed.begin(), f.fixed.end());
  // 61 samples are the 60 moved points plus the press point.
  EXPECT_EQ(f.samples, 61u);
  EXPECT_EQ(f.kept, 61u);
  // 122 floats are 61 points; the line check that follows skips 8 points at each end.
  ASSERT_EQ(all.size(), 122u);
  // Away from the ends every fixed point lies close to the line y = x − 0.5 the hand meant.
  for (std::size_t i = 8; i + 8 < all.size() / 2; ++i)
    EXPECT_LT(std::fabs(all[2 * i + 1] - (all[2 * i] - 0.5)), 0.3) << i;
  // Each settled point may lie at most 0.18·√2 ≈ 0.255 from its fixed point, the diagonal of a
  // square whose side is the 0.18 passed to end.
  ASSERT_EQ(f.settled.size(), all.size());
  for (std::size_t i = 0; i < all.size(); i += 2)
    EXPECT_LE(std::hypot(f.settled[i] - all[i], f.settled[i + 1] - all[i + 1]), 0.18 * std::sqrt(2.0) + 1e-6);
}

TEST(InkConditioner, KeepsCornersAndTurningPoints) {
  InkConditioner c;
  c.begin(1, 1, 0, 0, 0, 3);
  std::vector<double> raw;
  double t = 0;
  // Ten points 3 units apart run to (30, 0), then ten more run down to (30, 30), all 8 ms apart
  // and pushed in a single call.
  for (int i = 1; i <= 10; ++i) raw.insert(raw.end(), {i * 3.0, 0, t += 8});       // right
  for (int i = 1; i <= 10; ++i) raw.insert(raw.end(), {30, i * 3.0, t += 8});      // then down
  Writer w;
  ASSERT_TRUE(c.push(raw, t, w));
  Writer e;
  ASSERT_TRUE(c.end(t, 0, e));
  auto u = readUpdate(w);
  auto f = readFinal(e);
  std::vector<float> all = u.fixed;
  all.insert(all.end(), f.fixed.begin(), f.fixed.end());
  bool corner = false;
  // The corner must appear exactly, not rounded off, somewhere among the fixed points.
  for (std::size_t i = 0; i < all.size(); i += 2) corner |= all[i] == 30 && all[i + 1] == 0;
  EXPECT_TRUE(corner);
  EXPECT_GE(f.counts[1], 1u);
}

TEST(InkConditioner, AStillMouseStillSettlesItsTailAfterAWait) {
  InkConditioner c;
  c.begin(1, 1, 0, 0, 1000, 3);
  Writer w;
  const std::vector<double> one{2, 0, 1008};
  // A single point at 1008 ms: nothing is fixed yet, so it waits in the tail and the wake time
  // comes back as 24.
  ASSERT_TRUE(c.push(one, 1008, w));
  auto u = readUpdate(w);
  EXPECT_TRUE(u.fixed.empty());
  EXPECT_EQ(u.tail, (std::vector<float>{2, 0}));
  EXPECT_NEAR(u.wake, 24, 1e-9);
  Writer later;
  // Ticking at 1008 + 24 = 1032 fixes the waiting point, empties the tail and returns a negative
  // wake time.
  ASSERT_TRUE(c.tick(1032, later));
  auto v = readUpdate(later);
  EXPECT_EQ(v.fixed.size(), 2u);
  EXPECT_TRUE(v.tail.empty());
  EXPECT_LT(v.wake, 0);
  // Not begun: every call fails.
  InkConditioner idle;
  Writer x;
  EXPECT_FALSE(idle.tick(0, x));
}

}  // namespace
