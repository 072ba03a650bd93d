/*
 * Tests fix how doubles become wire integers and how point lists become sint32 deltas. The cases
 * show that values are stored in tenths, that NaN becomes 0 and out-of-range values clamp to
 * ±WIRE_COORD_MAX, and that deltas are summed separately for the even (x) and odd (y) positions.
 * They also show that a trailing unpaired value is dropped and that deltaPoints answers nullopt
 * when any delta leaves the sint32 range.
 */
#include "geom/wire_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace norvanta::geom {
namespace {

// Besides the 0.4999… case, −0.5000000000000001 is just below −0.5 and must go to −1, and exact
// halves round toward +∞: 2^52−0.5 gives 2^52, and its negative gives −2^52+1. ±1e300 saturate at
// the int64 limits.
TEST(RoundHalfUp, MatchesMathRoundWhereFloorOfPlusHalfDoesNot) {
  struct Case {
    double in;
    std::int64_t out;
  };
  const Case cases[] = {
      {0.49999999999999994, 0},      // x + 0.5 rounds up to 1.0 in double arithmetic
      {-0.5000000000000001, -1},
      {4503599627370495.5, 4503599627370496},  // 2^52 − 0.5
      {-4503599627370495.5, -4503599627370495},
      {9007199254740993.0, 9007199254740992},  // not representable: already an integer
      {-1e300, std::numeric_limits<std::int64_t>::min()},
      {1e300, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(roundHalfUp(c.in), c.out) << c.in;
}

// NaN has no nearest integer and maps to 0, while both infinities clamp like any other far value.
TEST(ToWire, NanAndFarValuesStayWithinTheDeltaSafeRange) {
  EXPECT_EQ(toWire(std::nan("")), 0);
  EXPECT_EQ(toWire(1e12), WIRE_COORD_MAX);
  EXPECT_EQ(toWire(-1e12), -WIRE_COORD_MAX);
  EXPECT_EQ(toWire(std::numeric_limits<double>::infinity()), WIRE_COORD_MAX);
  EXPECT_EQ(toWire(-std::numeric_limits<double>::infinity()), -WIRE_COORD_MAX);
  // Two clamped extremes still give a delta that fits a sint32.
  const std::vector<double> far = {1e12, -1e12, -1e12, 1e12};
  // The second pair moves x from +WIRE_COORD_MAX to −WIRE_COORD_MAX, a delta of −2·WIRE_COORD_MAX,
  // and y the other way, so those two deltas are the largest any clamped input can produce.
  const auto wire = encodePoints(far);
  EXPECT_EQ(absolutePoints(wire), (std::vector<std::int64_t>{WIRE_COORD_MAX, -WIRE_COORD_MAX, -WIRE_COORD_MAX, WIRE_COORD_MAX}));
}

TEST(PointLists, DecodeSumsDeltasAndIgnoresTheOddTail) {
  const std::vector<std::int32_t> deltas = {15, -20, 5, 40, 99};
  // In tenths, x is 15 → 1.5, then 15+5 = 20 → 2.0, and y is −20 → −2.0, then −20+40 = 20 → 2.0.
  // The 99 has no y partner and is ignored.
  EXPECT_EQ(decodePoints(deltas), (std::vector<double>{1.5, -2.0, 2.0, 2.0}));
  EXPECT_EQ(absolutePoints(deltas), (std::vector<std::int64_t>{15, -20, 20, 20}));
  EXPECT_TRUE(decodePoints(std::vector<std::int32_t>{7}).empty());
}

TEST(PointLists, AbsoluteSumsMayLeaveTheInt32RangeWithoutWrapping) {
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  // Two x deltas of INT32_MAX sum to 2·INT32_MAX, which only fits because absolutePoints returns
  // int64. Subtracting neighbours in deltaPoints gives back the original deltas.
  const std::vector<std::int32_t> deltas = {max, 0, max, 0};
  const auto absolute = absolutePoints(deltas);
  EXPECT_EQ(absolute[2], 2 * std::int64_t{max});
  EXPECT_EQ(deltaPoints(absolute), deltas);
}

TEST(PointLists, DeltaPointsRefusesADeltaOutsideSint32) {
  const std::int64_t big = std::int64_t{1} << 31;
  // big is 2^31, one past INT32_MAX. The first list's x delta from 0 is therefore too large, the
  // second list's y delta is −2^31−1, and the third list's difference would overflow even int64.
  EXPECT_FALSE(deltaPoints(std::vector<std::int64_t>{big, 0}).has_value());
  EXPECT_FALSE(deltaPoints(std::vector<std::int64_t>{0, 0, 0, -big - 1}).has_value());
  EXPECT_FALSE(deltaPoints(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0,
                                                     std::numeric_limits<std::int64_t>::max(), 0})
                   .has_value());
  // −2^31 is exactly INT32_MIN and is accepted. The trailing 3 is an odd tail and yields no delta.
  EXPECT_EQ(deltaPoints(std::vector<std::int64_t>{-big, 5, 3}), (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 5}));
}

TEST(PointLists, EncodeThenDecodeKeepsTenthsExactly) {
  // Values like 0.1 have no exact binary form, yet the round trip must give back the identical
  // doubles, so encoding rounds to whole tenths and decoding must land on the same nearest double.
  const std::vector<double> board = {0.1, 0.2, 1599.9, 899.9, -0.3, 12.7, 0.0, 0.0};
  EXPECT_EQ(decodePoints(encodePoints(board)), board);
}

}  // namespace
}  // namespace norvanta::geom
