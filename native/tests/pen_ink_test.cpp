/*
 * Pins penInk's per-point width bytes for straight strokes, with and without times. It also checks
 * the two helpers that reuse those bytes: inkFactorAt, which reads a factor for a point of a
 * stroke of another length, and inkForPiece, which carries the bytes over to a piece cut from a
 * stroke. The golden bytes fix exact outputs, so any change to the ink rules shows up here.
 */
#include "geom/pen_ink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using norvanta::geom::inkFactorAt;
using norvanta::geom::inkForPiece;
using norvanta::geom::penInk;

namespace {

// A straight stroke along x: n points `step` apart, `dt` ms apart (no times when dt ≤ 0).
struct Line {
  std::vector<float> points;
  std::vector<double> times;
};
// Points start at (10, 20) and times at 1000 ms, so point n lies at x = 10 + n·step.
Line line(int n, double step, double dt) {
  Line l;
  for (int i = 0; i < n; ++i) {
    l.points.push_back(static_cast<float>(10 + i * step));
    l.points.push_back(20.0f);
    if (dt > 0) l.times.push_back(1000 + i * dt);
  }
  return l;
}

TEST(PenInk, GoldenBytes) {
  struct Case {
    const char* name;
    Line stroke;
    bool finished;
    std::size_t at;  // index checked (npos = the last)
    int byte;
  };
  // All bits set; the cases use it to mean the last point.
  const std::size_t last = static_cast<std::size_t>(-1);
  // The two 200-point rows with 1 ms steps differ only in the finished flag, which isolates the
  // tail: the last byte is 19 when finished and 128 when not.
  const Case cases[] = {
      {"no times: the start swells", line(60, 1, 0), true, 0, 133},
      {"no times: far from the start", line(60, 1, 0), true, 50, 128},
      {"no times: no tail at the end", line(60, 1, 0), true, last, 128},
      {"resting pen away from the start", line(200, 1, 1000), false, 100, 138},
      {"3 units per ms", line(200, 3, 1), false, 100, 75},
      {"fast finish fades to 15 % at the tip", line(200, 1, 1), true, last, 19},
      {"unfinished strokes have no tail", line(200, 1, 1), false, last, 128},
  };
  for (const auto& c : cases) {
    auto ink = penInk(c.stroke.points, c.stroke.times, c.finished);
    ASSERT_EQ(ink.size(), c.stroke.points.size() / 2) << c.name;
    std::size_t i = c.at == last ? ink.size() - 1 : c.at;
    EXPECT_EQ(int(ink[i]), c.byte) << c.name;
  }
}

TEST(PenInk, TimesThatCannotBeUsedCountAsNone) {
  auto l = line(40, 2, 0);
  // The reference is the output with no times at all.
  auto none = penInk(l.points, {}, true);
  const std::vector<double> wrongCount{0, 10, 20};
  const std::vector<double> notForwards(40, 5.0);
  // Three times for 40 points, or times that never advance, give the same bytes as no times.
  EXPECT_EQ(penInk(l.points, wrongCount, true), none);
  EXPECT_EQ(penInk(l.points, notForwards, true), none);
  EXPECT_TRUE(penInk({}, {}, true).empty());
  const std::vector<float> one{3, 4};
  // One point with no times gets 133, the same swell as the first point of the 60-point stroke.
  EXPECT_EQ(penInk(one, {}, true), std::vector<std::uint8_t>{133});
}

TEST(PenInk, FactorLookupStretchesInkOfAnotherLength) {
  const std::vector<std::uint8_t> ink{0, 255};
  // A factor is byte / 255 · 2, so 0 gives 0 and 255 gives 2. Point i of n reads byte round(i ·
  // (size − 1) / (n − 1)); for example, i = 4 of 5 reads byte 1.
  EXPECT_DOUBLE_EQ(inkFactorAt(ink, 0, 5), 0);
  EXPECT_DOUBLE_EQ(inkFactorAt(ink, 4, 5), 2);
  EXPECT_DOUBLE_EQ(inkFactorAt(ink, 1, 5), 0);   // round(0.25) = 0
  EXPECT_DOUBLE_EQ(inkFactorAt(ink, 2, 5), 2);   // round(0.5) = 1
  // Empty ink reads as factor 1.
  EXPECT_DOUBLE_EQ(inkFactorAt({}, 3, 5), 1);
}

TEST(PenPiece, FollowsTheOriginalWidthsAtTheSamePlaces) {
  auto l = line(100, 1, 1);
  auto ink = penInk(l.points, l.times, true);
  // The piece from point 60 to the end, as the eraser leaves it.
  std::vector<float> piece(l.points.begin() + 120, l.points.end());
  auto pieceInk = inkForPiece(l.points, ink, piece);
  ASSERT_EQ(pieceInk.size(), 40u);
  for (std::size_t i = 0; i < pieceInk.size(); ++i) EXPECT_EQ(pieceInk[i], ink[60 + i]) << i;
  // Half-way between two points the width is interpolated.
  const std::vector<float> mid{10.5f, 20.0f};
  auto m = inkForPiece(l.points, ink, mid);
  // The tolerance of 1 leaves room for the result being a whole byte.
  EXPECT_NEAR(m[0], (ink[0] + ink[1]) / 2.0, 1.0);
}

TEST(PenPiece, WithoutInkOrPointsEveryByteIsZero) {
  auto l = line(10, 1, 0);
  const std::vector<std::uint8_t> ink(10, 200);
  // Missing ink or missing original points give one zero byte per piece point, 10 here.
  EXPECT_EQ(inkForPiece(l.points, {}, l.points), std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(inkForPiece({}, ink, l.points), std::vector<std::uint8_t>(10, 0));
  // One original point: no segment is searched, the piece keeps that point's factor.
  const std::vector<float> single{1, 1};
  const std::vector<std::uint8_t> one{100};
  EXPECT_EQ(inkForPiece(single, one, l.points), std::vector<std::uint8_t>(10, 100));
}

}  // namespace
