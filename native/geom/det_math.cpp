#include "geom/det_math.h"

#include <cmath>
#include <limits>

namespace norvanta::geom::det {

namespace {
constexpr double LN2_HI = 6.93147180369123816490e-01;
constexpr double LN2_LO = 1.90821492927058770002e-10;
constexpr double INV_LN2 = 1.44269504088896338700e+00;
}  // namespace

// Taylor coefficients 1/n!, folded by the compiler from exact IEEE divisions of whole numbers.
constexpr double factorialInverse(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return 1 / f;
}

double exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.0) return std::numeric_limits<double>::infinity();
  if (x < -745.0) return 0.0;
  // x = k·ln2 + r with |r| ≤ ln2/2; e^r by its Taylor series to 16 terms in Horner form (error
  // below 1e-17).
  double k = std::nearbyint(x * INV_LN2);
  double r = (x - k * LN2_HI) - k * LN2_LO;
  constexpr double c[] = {factorialInverse(16), factorialInverse(15), factorialInverse(14), factorialInverse(13),
                          factorialInverse(12), factorialInverse(11), factorialInverse(10), factorialInverse(9),
                          factorialInverse(8),  factorialInverse(7),  factorialInverse(6),  factorialInverse(5),
                          factorialInverse(4),  factorialInverse(3),  factorialInverse(2),  1.0, 1.0};
  double sum = c[0];
  for (int i = 1; i < 17; ++i) sum = sum * r + c[i];
  return std::ldexp(sum, static_cast<int>(k));
}

double log(double x) {
  if (std::isnan(x) || x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int e = 0;
  double m = std::frexp(x, &e);  // m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2;
    e -= 1;
  }
  // ln m = 2·atanh(z), z = (m − 1)/(m + 1), |z| ≤ 0.1716: z·Σ z^(2k) / (2k + 1), Horner in z².
  double z = (m - 1) / (m + 1);
  double z2 = z * z;
  constexpr int TERMS = 14;
  double sum = 1.0 / (2 * TERMS - 1);
  for (int k = TERMS - 2; k >= 0; --k) sum = sum * z2 + 1.0 / (2 * k + 1);
  return 2 * z * sum + e * LN2_HI + e * LN2_LO;
}

double pow(double x, double y) {
  if (x == 0) return y > 0 ? 0.0 : (y == 0 ? 1.0 : std::numeric_limits<double>::infinity());
  if (y == 0) return 1.0;
  return exp(y * log(x));
}

namespace {
// sin and cos of r in [−π/4, π/4] by their Taylor series.
double sinSmall(double r) {
  // r·(1 − r²/(2·3)·(1 − r²/(4·5)·(1 − …)))
  double r2 = r * r, s = 1;
  for (int i = 11; i >= 1; --i) s = 1 - r2 / ((2 * i) * (2 * i + 1)) * s;
  return r * s;
}
double cosSmall(double r) {
  double r2 = r * r, c = 1;
  for (int i = 11; i >= 1; --i) c = 1 - r2 / ((2 * i - 1) * (2 * i)) * c;
  return c;
}
// Quadrant q (0..3) and remainder r of x = q·π/2 + r, |r| ≤ π/4. The pen calls these with small
// arguments only, so a two-part π/2 is exact enough.
constexpr double PIO2_HI = 1.57079632673412561417e+00;
constexpr double PIO2_LO = 6.07710050650619224932e-11;
int reduce(double x, double& r) {
  double k = std::nearbyint(x / (PI / 2));
  r = (x - k * PIO2_HI) - k * PIO2_LO;
  long q = static_cast<long>(std::fmod(k, 4.0));
  if (q < 0) q += 4;
  return static_cast<int>(q);
}
}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  double r = 0;
  switch (reduce(x, r)) {
    case 0: return sinSmall(r);
    case 1: return cosSmall(r);
    case 2: return -sinSmall(r);
    default: return -cosSmall(r);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  double r = 0;
  switch (reduce(x, r)) {
    case 0: return cosSmall(r);
    case 1: return -sinSmall(r);
    case 2: return -cosSmall(r);
    default: return sinSmall(r);
  }
}

}  // namespace norvanta::geom::det
