/*
 * Tests the integer transform arithmetic at its edges: rounding division, which transform numbers
 * are accepted, and overflow when mapping points, boxes, font sizes and angles. With the largest
 * matrix and scale, extreme int64 inputs must give no value rather than a wrapped one. With the
 * smallest scale, the same inputs must stay in range. Expected values are computed in __int128
 * wherever an int64 product or sum could overflow.
 */
#include "geom/int_transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace norvanta::geom {
namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

TEST(RoundedDiv, FloorsNegativeNumeratorsInsteadOfTruncating) {
  struct Case {
    std::int64_t n, k, out;
  };
  // Halves round towards +∞: −1'500'000 / 1'000'000 = −1.5 gives −1, −1'500'001 gives −2, and
  // 500'000 / 1'000'000 = 0.5 gives 1.
  const Case cases[] = {
      {-500'000, 1'000'000, 0},  {-500'001, 1'000'000, -1}, {-1'000'000, 1'000'000, -1},
      {-1'500'000, 1'000'000, -1}, {-1'500'001, 1'000'000, -2}, {499'999, 1'000'000, 0},
      {500'000, 1'000'000, 1},   {-1, 2, 0},                {-2, 2, -1},
      {-3, 2, -1},               {-4, 2, -2},               {3, 2, 2},
  };
  // The result is cast because it is compared as int64.
  for (const auto& c : cases) EXPECT_EQ(static_cast<std::int64_t>(roundedDiv(c.n, c.k)), c.out) << c.n << "/" << c.k;
}

TEST(TransformOf, RejectsNonIntegersAndNumbersNoDoubleHoldsExactly) {
  // Matrix and scale entries of 1e6 give the identity; the doubling tests use 2'000'000.
  const TransformNumbers identity{1e6, 0, 0, 1e6, 0, 0, 0, 1e6};
  EXPECT_TRUE(transformOf(identity).has_value());
  // NaN, infinity, a fraction, and 1e17 (past the range where doubles hold every integer) all
  // fail.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.5, 1e17}) {
    TransformNumbers n = identity;
    n.rotation = bad;
    EXPECT_FALSE(transformOf(n).has_value()) << bad;
  }
  TransformNumbers negative = identity;
  negative.scale = -1e6;
  EXPECT_FALSE(transformOf(negative).has_value());
}

TEST(MapPoint, ExtremeCoordinatesGiveNoneInsteadOfWrapping) {
  const IntTransform grow{XF_MATRIX_MAX, 0, 0, XF_MATRIX_MAX, 0, 0, 0, XF_SCALE_MAX};
  EXPECT_FALSE(mapPoint(grow, {I64_MAX, 0}).has_value());
  EXPECT_FALSE(mapPoint(grow, {0, I64_MIN}).has_value());
  EXPECT_FALSE(mapPoints(grow, std::vector<std::int64_t>{0, 0, I64_MIN, 0}).has_value());
  // Shrinking keeps even the extremes in range.
  const IntTransform shrink{XF_SCALE_MIN, 0, 0, XF_SCALE_MIN, 0, 0, 0, XF_SCALE_MIN};
  const auto p = mapPoint(shrink, {I64_MAX, I64_MIN});
  ASSERT_TRUE(p.has_value());
  // The product is formed in __int128 so it cannot overflow before the division.
  EXPECT_EQ(p->x, static_cast<std::int64_t>(roundedDiv(__int128{I64_MAX} * XF_SCALE_MIN, XF_UNIT)));
  EXPECT_EQ(p->y, static_cast<std::int64_t>(roundedDiv(__int128{I64_MIN} * XF_SCALE_MIN, XF_UNIT)));
}

TEST(MapBox, ExtremeBoxesGiveNoneAndOrdinaryOnesKeepTheirCentre) {
  const IntTransform grow{XF_MATRIX_MAX, 0, 0, XF_MATRIX_MAX, 0, 0, 0, XF_SCALE_MAX};
  EXPECT_FALSE(mapBox(grow, {0, 0, I64_MAX, 10}).has_value());
  EXPECT_FALSE(mapBox(grow, {I64_MIN, I64_MIN, I64_MIN, I64_MIN}).has_value());
  // Doubling about the origin doubles an odd-sized box exactly.
  const IntTransform twice{2'000'000, 0, 0, 2'000'000, 0, 0, 0, 2'000'000};
  // Doubling about the origin: x −7 → −14, y 3 → 6, width 5 → 10, height 9 → 18.
  const auto b = mapBox(twice, {-7, 3, 5, 9});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->x, -14);
  EXPECT_EQ(b->y, 6);
  EXPECT_EQ(b->w, 10);
  EXPECT_EQ(b->h, 18);
}

TEST(MapFontSize, NeverBelowOneAndNoneWhenBeyondInt64) {
  const IntTransform shrink{XF_SCALE_MIN, 0, 0, XF_SCALE_MIN, 0, 0, 0, XF_SCALE_MIN};
  // A size that maps to zero or below, here from 0 and −40, is raised to 1.
  EXPECT_EQ(mapFontSize(shrink, 0), 1);
  EXPECT_EQ(mapFontSize(shrink, -40), 1);
  const IntTransform grow{XF_MATRIX_MAX, 0, 0, XF_MATRIX_MAX, 0, 0, 0, XF_SCALE_MAX};
  EXPECT_FALSE(mapFontSize(grow, I64_MAX).has_value());
}

TEST(MapRotation, AnyStoredAndAddedAngleLandsInTheHalfOpenRange) {
  // All 49 pairs of these seven angles, extremes included, are combined.
  const std::int64_t values[] = {I64_MIN, -36001, -18000, 0, 18000, 35999, I64_MAX};
  for (std::int64_t stored : values) {
    for (std::int64_t added : values) {
      IntTransform t;
      t.rotation = added;
      const std::int64_t r = mapRotation(t, stored);
      EXPECT_GT(r, -18000);
      EXPECT_LE(r, 18000);
      // The sum is taken in __int128 because stored + added overflows int64 at the extremes. The
      // result must differ from that sum by a whole multiple of 36000.
      EXPECT_EQ((static_cast<__int128>(stored) + added - r) % 36000, 0) << stored << " + " << added;
    }
  }
}

}  // namespace
}  // namespace norvanta::geom
