#include "geom/det_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace det = norvanta::geom::det;

namespace {

// The deterministic functions agree with the C library to within a few units in the last place
// over the ranges the pen uses (and beyond), and keep the special values.
TEST(DetMath, CloseToTheCLibrary) {
  for (double x = -40; x < 40; x += 0.0173) EXPECT_NEAR(det::exp(x), std::exp(x), std::exp(x) * 4e-16) << x;
  for (double x = 1e-6; x < 1e6; x *= 1.037) EXPECT_NEAR(det::log(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
  for (double x = -8; x < 8; x += 0.0031) {
    EXPECT_NEAR(det::sin(x), std::sin(x), 3e-16) << x;
    EXPECT_NEAR(det::cos(x), std::cos(x), 3e-16) << x;
  }
  EXPECT_NEAR(det::pow(3, 1.6), std::pow(3, 1.6), 4e-15);  // exp(y·log x) loses a few bits
  EXPECT_EQ(det::pow(0, 1.6), 0);
  EXPECT_EQ(det::exp(-1000), 0);
  EXPECT_TRUE(std::isinf(det::exp(1000)));
  EXPECT_TRUE(std::isnan(det::log(-1)));
  EXPECT_TRUE(std::isinf(det::log(0)));
}

}  // namespace
