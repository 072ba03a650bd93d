/*
 * Computes one width byte per pen point and re-derives bytes for the pieces the eraser leaves.
 * `penInk` takes cumulative path lengths and then builds widths: speed-based and smoothed in both
 * directions when times are usable, flat otherwise. It multiplies in a tip taper for finished
 * strokes and a start swell, then stores half the factor as a byte. `inkForPiece` projects each
 * piece point onto the original polyline and interpolates the original's factors there. All exp,
 * pow and sin go through `det`.
 */
#include "geom/pen_ink.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/det_math.h"

namespace norvanta::geom {

namespace {

constexpr double SPEED_WINDOW_MS = 8;
constexpr double WIDTH_SMOOTH_UNITS = 8;
constexpr double NO_TIMES_WIDTH = 1.006;
// The tail is measured over the last 25 ms. It is capped at 40 units and at a quarter of the
// stroke, and it is dropped below 2 units.
constexpr double TAIL_WINDOW_MS = 25;
constexpr double TAIL_MAX = 40;
constexpr double TAIL_SHARE = 0.25;
constexpr double TAIL_MIN = 2;

// The byte holds factor/2, so factor 1 becomes round(127.5) = 128 and factor 2 becomes 255. Zero,
// negative and NaN give 0.
std::uint8_t toByte(double factorHalf) {
  if (!(factorHalf > 0)) return 0;  // also NaN from non-finite points
  return static_cast<std::uint8_t>(std::round(std::clamp(factorHalf, 0.0, 1.0) * 255));
}

// The negated comparison makes a NaN time count as unordered.
bool nonDecreasing(std::span<const double> t) {
  for (std::size_t i = 1; i < t.size(); ++i)
    if (!(t[i] >= t[i - 1])) return false;
  return true;
}

// Speed width of each point (before smoothing).
std::vector<double> speedWidths(std::span<const double> s, std::span<const double> t) {
  const std::size_t n = s.size();
  std::vector<double> w(n);
  const bool sorted = nonDecreasing(t);
  // In the sorted path these cursors persist across i, which keeps the windows linear overall.
  std::size_t lo0 = 0, hi0 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // First j ≤ i with t_i − t_j ≤ 8 and last k with t_k − t_i ≤ 8. With ordered times (every
    // real stroke) both move forwards only; otherwise each is searched in full.
    std::size_t first = i, last = i;
    if (sorted) {
      while (lo0 < i && t[i] - t[lo0] > SPEED_WINDOW_MS) ++lo0;
      first = lo0;
      // The forward cursor never lags behind the current point.
      if (hi0 < i) hi0 = i;
      while (hi0 + 1 < n && t[hi0 + 1] - t[i] <= SPEED_WINDOW_MS) ++hi0;
      last = hi0;
    } else {
      for (std::size_t j = 0; j <= i; ++j)
        if (t[i] - t[j] <= SPEED_WINDOW_MS) { first = j; break; }
      for (std::size_t k = n; k-- > 0;)
        if (t[k] - t[i] <= SPEED_WINDOW_MS) { last = k; break; }
    }
    // The span always includes at least the immediate neighbours, so speed covers at least one
    // step.
    std::size_t lo = std::min(i > 0 ? i - 1 : 0, first);
    std::size_t hi = std::max(std::min(n - 1, i + 1), last);
    // The time span is at least 1 ms. At v = 2 units/ms, pow gives ≈3.03 and wi ≈ 1.3/4.03 + 0.4 ≈
    // 0.72. At v = 0, wi = 1.7, which the next line reduces to 1.084.
    double v = (s[hi] - s[lo]) / std::max(t[hi] - t[lo], 1.0);
    // A NaN from non-finite points counts as standing still.
    if (std::isnan(v)) v = 0;
    double wi = 1.3 / (det::pow(v, 1.6) + 1) + 0.4;
    // Widths above 1 keep only 12 % of the excess.
    if (wi > 1) wi = 1 + (wi - 1) * 0.12;
    w[i] = wi;
  }
  // Smoothing is by distance rather than point count: an 8-unit step moves 1 − e^−1 ≈ 63 % towards
  // the new width. The backward pass then removes the lag of the forward pass.
  for (std::size_t i = 1; i < n; ++i)
    w[i] = w[i - 1] + (w[i] - w[i - 1]) * (1 - det::exp(-(s[i] - s[i - 1]) / WIDTH_SMOOTH_UNITS));
  for (std::size_t i = n - 1; i-- > 0;)
    w[i] = w[i + 1] + (w[i] - w[i + 1]) * (1 - det::exp(-(s[i + 1] - s[i]) / WIDTH_SMOOTH_UNITS));
  return w;
}

}  // namespace

std::vector<double> pathLengths(std::span<const float> points) {
  const std::size_t n = points.size() / 2;
  std::vector<double> s(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    double dx = double(points[2 * i]) - points[2 * i - 2];
    double dy = double(points[2 * i + 1]) - points[2 * i - 1];
    s[i] = s[i - 1] + std::sqrt(dx * dx + dy * dy);
  }
  return s;
}

double inkFactorAt(std::span<const std::uint8_t> ink, std::size_t j, std::size_t n) {
  if (ink.empty()) return 1.0;
  std::size_t at = j;
  // When the ink's length differs from n, the nearest proportional index is used. With 3 bytes, n
  // = 5 and j = 2, that is round(2·2/4) = 1.
  if (ink.size() != n) {
    at = n > 1 ? static_cast<std::size_t>(std::round(double(j) * double(ink.size() - 1) / double(n - 1)))
               : 0;
  }
  at = std::min(at, ink.size() - 1);
  return ink[at] / 255.0 * 2;
}

std::vector<std::uint8_t> penInk(std::span<const float> points, std::span<const double> times,
                                 bool finished) {
  const std::size_t n = points.size() / 2;
  if (n == 0) return {};
  const auto s = pathLengths(points);
  const double L = s[n - 1];
  // Times must give one per point and a positive duration; otherwise every point gets
  // `NO_TIMES_WIDTH`.
  const bool timed = n >= 2 && times.size() == n && times[n - 1] > times[0];

  std::vector<double> w = timed ? speedWidths(s, times) : std::vector<double>(n, NO_TIMES_WIDTH);

  double tailLen = 0;
  if (finished && timed) {
    const double tLast = times[n - 1];
    std::size_t j = 0;
    // This finds the last point at least 25 ms before the end. If there is none, j stays 0.
    for (std::size_t k = n; k-- > 0;)
      if (tLast - times[k] >= TAIL_WINDOW_MS) { j = k; break; }
    // Speed over that window is scaled to 25 ms. For example, L = 100 with 30 units in the last 25
    // ms gives min(40, 30, 25) = 25.
    tailLen = std::min({TAIL_MAX, TAIL_WINDOW_MS * (L - s[j]) / std::max(tLast - times[j], 1.0),
                        L * TAIL_SHARE});
    if (std::isnan(tailLen)) tailLen = TAIL_MAX;
  }
  const bool tail = tailLen >= TAIL_MIN;

  std::vector<std::uint8_t> ink(n);
  for (std::size_t i = 0; i < n; ++i) {
    double taper = 1;
    // At the tip s = L, so the taper is 0.15. From tailLen before the tip backwards it is 1.
    if (tail) taper = det::sin(std::clamp((L - s[i]) / tailLen, 0.0, 1.0) * det::PI / 2) * 0.85 + 0.15;
    // Beyond 240 units the swell's term is below 1e-18 and 1 + it rounds to 1 exactly.
    double swell = s[i] < 240 ? 1 + 0.04 * det::exp(-s[i] / 6) : 1.0;
    ink[i] = toByte(taper * swell * w[i] * 0.5);
  }
  return ink;
}

std::vector<std::uint8_t> inkForPiece(std::span<const float> original,
                                      std::span<const std::uint8_t> ink,
                                      std::span<const float> piece) {
  const std::size_t m = piece.size() / 2;
  const std::size_t n = original.size() / 2;
  std::vector<std::uint8_t> out(m, 0);
  if (n == 0 || ink.empty()) return out;
  std::size_t found = 0;  // segment where the previous piece point was found
  for (std::size_t p = 0; p < m; ++p) {
    const double qx = piece[2 * p], qy = piece[2 * p + 1];
    // The search resumes one segment before the previous match, assuming piece points follow the
    // original in order.
    const std::size_t start = found > 0 ? found - 1 : 0;
    double best = std::numeric_limits<double>::infinity();
    // This factor is used if no segment improves on it, for example when the original has one
    // point.
    double factor = inkFactorAt(ink, std::min(start, n - 1), n);
    for (std::size_t k = start; k + 1 < n; ++k) {
      const double ax = original[2 * k], ay = original[2 * k + 1];
      const double bx = original[2 * k + 2], by = original[2 * k + 3];
      const double dx = bx - ax, dy = by - ay;
      const double len2 = dx * dx + dy * dy;
      double t = len2 > 0 ? ((qx - ax) * dx + (qy - ay) * dy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double px = ax + dx * t - qx, py = ay + dy * t - qy;
      const double d = std::sqrt(px * px + py * py);
      // The 1e-9 margin makes ties keep the earlier segment.
      if (d < best - 1e-9) {
        best = d;
        found = k;
        const double f0 = inkFactorAt(ink, k, n), f1 = inkFactorAt(ink, k + 1, n);
        factor = f0 + (f1 - f0) * t;
      } else if (d > best + 64) {
        break;
      }
    }
    out[p] = toByte(factor * 0.5);
  }
  return out;
}

}  // namespace norvanta::geom
