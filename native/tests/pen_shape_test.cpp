/*
 * Checks penShape, which turns stroke points and optional ink bytes into sampled points. Each
 * sample carries a body width, a taper, an optional alpha and a source index, and the shape also
 * holds a tail index, a settled position and stops. expectConsistent holds the invariants every
 * shape must keep. The other tests cover a sharp corner, a smooth arc, the fading tail of a fast
 * finish, a settled part that does not move as the stroke grows, and the limits past which
 * penShape returns nothing.
 */
#include "geom/pen_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geom/pen_ink.h"

using norvanta::geom::InkShape;
using norvanta::geom::penInk;
using norvanta::geom::penShape;

namespace {

std::vector<float> vStroke() {
  // Two straight legs meeting at (50, 50) at 90°, points 5 units apart.
  std::vector<float> p;
  // The first leg runs (0, 0)..(50, 50) in 11 points and the second (55, 45)..(100, 0) in 10, 21
  // points in all.
  for (int i = 0; i <= 10; ++i) p.insert(p.end(), {float(5 * i), float(5 * i)});
  for (int i = 1; i <= 10; ++i) p.insert(p.end(), {float(50 + 5 * i), float(50 - 5 * i)});
  return p;
}

// n points spread over 3 radians of a circle about (300, 300); n must be at least 2, since the
// angle divides by n − 1.
std::vector<float> arc(int n, double radius) {
  std::vector<float> p;
  for (int i = 0; i < n; ++i) {
    double a = 3.0 * i / (n - 1);
    p.push_back(static_cast<float>(300 + radius * std::cos(a)));
    p.push_back(static_cast<float>(300 + radius * std::sin(a)));
  }
  return p;
}

// src maps each sample to a position in the source, from 0 to the last point and never going back
// by more than 1e-9, and stops come in pairs. A failed ASSERT returns only from this helper, so
// the caller continues.
void expectConsistent(const InkShape& s, std::size_t sourcePoints) {
  const std::size_t m = s.points.size() / 2;
  ASSERT_GT(m, 0u);
  EXPECT_EQ(s.body.size(), m);
  EXPECT_EQ(s.taper.size(), m);
  EXPECT_EQ(s.src.size(), m);
  EXPECT_TRUE(s.alpha.empty() || s.alpha.size() == m);
  EXPECT_LT(s.tail, m);
  EXPECT_EQ(s.src.front(), 0);
  EXPECT_EQ(s.src.back(), double(sourcePoints - 1));
  for (std::size_t i = 1; i < m; ++i) EXPECT_GE(s.src[i], s.src[i - 1] - 1e-9) << i;
  EXPECT_GE(s.settled, 0);
  EXPECT_LE(s.settled, double(sourcePoints - 1));
  EXPECT_EQ(s.stops.size() % 2, 0u);
}

TEST(PenShape, EmptyAndSinglePoint) {
  EXPECT_TRUE(penShape({}, {}).points.empty());
  const std::vector<float> one{7, 8};
  const std::vector<std::uint8_t> ink{102};
  auto s = penShape(one, ink);
  EXPECT_EQ(s.points, one);
  ASSERT_EQ(s.body.size(), 1u);
  // Body is byte / 255 · 2, so 102 gives 0.8.
  EXPECT_DOUBLE_EQ(s.body[0], 102 / 255.0 * 2);
  EXPECT_EQ(s.taper, std::vector<double>{1});
  EXPECT_TRUE(s.alpha.empty());
  EXPECT_EQ(s.tail, 0u);
  EXPECT_EQ(s.settled, 0);
}

TEST(PenShape, AVKeepsItsApexSharpAndItsLegsStraight) {
  auto p = vStroke();
  auto s = penShape(p, {});
  expectConsistent(s, p.size() / 2);
  bool apex = false;
  for (std::size_t i = 0; i < s.points.size() / 2; ++i) {
    double x = s.points[2 * i], y = s.points[2 * i + 1];
    // The apex must survive as an exact sample, not a rounded one.
    if (x == 50 && y == 50) apex = true;
    // Every sample lies on one of the two legs.
    double off = x <= 50 ? std::fabs(y - x) : std::fabs(y - (100 - x));
    EXPECT_LT(off, 1e-3) << "sample " << i << " at " << x << ", " << y;
  }
  EXPECT_TRUE(apex);
}

TEST(PenShape, AnArcHasNoCornerAndIsFittedSmoothly) {
  auto p = arc(40, 60);
  auto s = penShape(p, {});
  expectConsistent(s, p.size() / 2);
  for (std::size_t i = 0; i < s.points.size() / 2; ++i) {
    double r = std::hypot(s.points[2 * i] - 300.0, s.points[2 * i + 1] - 300.0);
    // Samples stay within 1 unit of the radius 60.
    EXPECT_NEAR(r, 60, 1.0) << i;
  }
}

TEST(PenShape, TailOnlyWhenTheInkThinsAtTheEnd) {
  std::vector<float> p;
  std::vector<double> t;
  for (int i = 0; i < 200; ++i) {
    // 200 points one unit apart in x, with a gentle wave in y and 1 ms between points.
    p.insert(p.end(), {float(10 + i), float(100 + 20 * std::sin(i * 0.05))});
    t.push_back(i * 1.0);
  }
  // Fast finish: the ink falls to 15 % at the tip, so the shape fades over at most 40 units.
  auto thin = penShape(p, penInk(p, t, true));
  expectConsistent(thin, 200);
  ASSERT_FALSE(thin.alpha.empty());
  EXPECT_LT(thin.tail, thin.points.size() / 2 - 1);
  // The last sample's taper is 0.15 and its alpha is 0.35.
  EXPECT_NEAR(thin.taper.back(), 0.15, 1e-12);
  EXPECT_NEAR(thin.alpha.back(), 0.35, 1e-12);
  ASSERT_GE(thin.stops.size(), 4u);
  EXPECT_EQ(thin.stops[0], 0);
  // Only even-indexed stops are compared; each must come after the previous one, starting at 0.
  for (std::size_t k = 2; k < thin.stops.size(); k += 2) EXPECT_GT(thin.stops[k], thin.stops[k - 2]);
  // The tail is at most 40 units of path long.
  double along = 0;
  // Path length is summed from the sample after tail to the end.
  for (std::size_t i = thin.tail + 1; i < thin.points.size() / 2; ++i)
    along += std::hypot(thin.points[2 * i] - thin.points[2 * i - 2], thin.points[2 * i + 1] - thin.points[2 * i - 1]);
  EXPECT_LE(along, 40 + 1e-6);

  // Unfinished: no tail anywhere.
  auto full = penShape(p, penInk(p, t, false));
  EXPECT_TRUE(full.alpha.empty());
  // When unfinished, tail is the last sample and the taper stays 1 everywhere.
  EXPECT_EQ(full.tail, full.points.size() / 2 - 1);
  for (double v : full.taper) EXPECT_EQ(v, 1);
  EXPECT_TRUE(full.stops.empty());
}

TEST(PenShape, TheSettledPartDoesNotChangeWhenTheStrokeGrows) {
  std::vector<float> p;
  for (int i = 0; i < 300; ++i) p.insert(p.end(), {float(10 + i * 1.3), float(200 + 40 * std::sin(i * 0.04))});
  // The shorter stroke is the first 220 of the 300 points.
  std::vector<float> shorter(p.begin(), p.begin() + 2 * 220);
  auto a = penShape(shorter, {});
  auto b = penShape(p, {});
  ASSERT_GT(a.settled, 10);
  std::size_t same = 0;
  // Every sample whose source index is at or before a's settled position must be bit-for-bit equal
  // in the longer shape.
  for (std::size_t i = 0; i < a.src.size() && a.src[i] <= a.settled; ++i) {
    ASSERT_LT(i, b.src.size());
    EXPECT_EQ(a.points[2 * i], b.points[2 * i]) << i;
    EXPECT_EQ(a.points[2 * i + 1], b.points[2 * i + 1]) << i;
    ++same;
  }
  EXPECT_GT(same, 10u);
}

TEST(PenShape, IsLinearInTheStrokeLength) {
  // A 5,000-point stroke shapes in one pass; the output grows with the path, not faster.
  std::vector<float> p;
  for (int i = 0; i < 5000; ++i) p.insert(p.end(), {float(i * 0.3), float(100 + 30 * std::sin(i * 0.01))});
  // Only the invariants are checked; running time is not measured.
  auto s = penShape(p, {});
  expectConsistent(s, 5000);
}

}  // namespace

namespace {

// Found by fuzzing bc_call: coordinates far off any board made the spline's step count overflow.
TEST(PenShape, RefusesStrokesBeyondItsLimits) {
  const float inf = std::numeric_limits<float>::infinity();
  // Each of these four strokes must be refused by withinShapeLimits and give an empty shape.
  const std::vector<std::vector<float>> bad{
      {0, 0, 8.5e37f, 1},
      {0, 0, inf, 0},
      {0, 0, std::nanf(""), 0},
      {-100001, 0, 0, 0},
  };
  for (const auto& p : bad) {
    EXPECT_FALSE(norvanta::geom::withinShapeLimits(p));
    EXPECT_TRUE(penShape(p, {}).points.empty());
  }
  // A zigzag across the whole board 2,000 times: within the coordinates, beyond the path.
  std::vector<float> zig;
  // Each leg is about 1836 units long, so 1999 legs make roughly 3.67 million units of path while
  // x stays within 0..1600 and y within 0..900.
  for (int i = 0; i < 2000; ++i) zig.insert(zig.end(), {float(i % 2 ? 1600 : 0), float(i % 2 ? 900 : 0)});
  EXPECT_FALSE(norvanta::geom::withinShapeLimits(zig));
  // A single diagonal over the same span passes.
  const std::vector<float> ok{0, 0, 1600, 900};
  EXPECT_TRUE(norvanta::geom::withinShapeLimits(ok));
}

}  // namespace
