/*
 * Builds a closed outline polygon around a pen stroke. It computes per-point radii from smoothed
 * segment lengths and an end taper. It then offsets each point along its chord normal down one
 * side, adds a half-circle cap at the end, returns along the other side and caps the start. A
 * single point becomes a 16-vertex disc.
 */
#include "geom/pen_outline.h"

#include <algorithm>
#include <cmath>

#include "geom/det_math.h"

namespace norvanta::geom {

namespace {
constexpr int CAP_STEPS = 8;  // segments of a half circle
constexpr int DISC_STEPS = 16;
}  // namespace

std::vector<double> strokeRadii(std::span<const float> points, double size) {
  const std::size_t n = points.size() / 2;
  std::vector<double> radii(n);
  const double r = size / 2;
  // Segments at least this long drive the target to 0; the value is at least 1 unit.
  const double fast = std::max(1.0, 6 * size);
  double p = 0.7;
  for (std::size_t i = 0; i < n; ++i) {
    double d = 0;
    if (i > 0) {
      double dx = double(points[2 * i]) - points[2 * i - 2], dy = double(points[2 * i + 1]) - points[2 * i - 1];
      d = std::sqrt(dx * dx + dy * dy);
    }
    double target = 1 - std::min(1.0, d / fast);
    // p eases 35 % towards the target at each point from 0.7, so the radius stays between 0.4r and
    // r.
    p += 0.35 * (target - p);
    radii[i] = r * (0.4 + 0.6 * p);
  }
  // Up to 6 points at each end are tapered, limited to (n−1)/2 so the two ends never overlap. With
  // taper 6, the outermost factor is 0.35 + 0.65/7 ≈ 0.44.
  const std::size_t taper = n >= 1 ? std::min<std::size_t>(6, (n - 1) / 2) : 0;
  for (std::size_t i = 0; i < taper; ++i) {
    double k = 0.35 + 0.65 * double(i + 1) / double(taper + 1);
    radii[i] *= k;
    radii[n - 1 - i] *= k;
  }
  return radii;
}

std::vector<float> penOutlinePolygon(std::span<const float> points, double size) {
  const std::size_t n = points.size() / 2;
  std::vector<float> out;
  if (n == 0) return out;
  const auto radii = strokeRadii(points, size);
  auto x = [&](std::size_t i) { return double(points[2 * i]); };
  auto y = [&](std::size_t i) { return double(points[2 * i + 1]); };
  auto push = [&](double px, double py) {
    out.push_back(static_cast<float>(px));
    out.push_back(static_cast<float>(py));
  };
  if (n == 1) {
    for (int k = 0; k < DISC_STEPS; ++k) {
      double a = 2 * det::PI * k / DISC_STEPS;
      push(x(0) + radii[0] * det::cos(a), y(0) + radii[0] * det::sin(a));
    }
    return out;
  }
  // Unit normals from the chord between each point's neighbours; a zero chord keeps the previous
  // normal (initially pointing up).
  std::vector<double> nx(n), ny(n);
  // The starting normal (0, −1) survives only while the leading chords have zero length.
  double px = 0, py = -1;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t a = i > 0 ? i - 1 : 0, b = std::min(i + 1, n - 1);
    double dx = x(b) - x(a), dy = y(b) - y(a);
    double l = std::sqrt(dx * dx + dy * dy);
    if (l > 0) {
      px = -dy / l;
      py = dx / l;
    }
    nx[i] = px;
    ny[i] = py;
  }
  // The reservation covers 2n edge points plus 2·(CAP_STEPS−1) cap points, with a little to spare.
  out.reserve((2 * n + 2 * CAP_STEPS) * 2);
  for (std::size_t i = 0; i < n; ++i) push(x(i) + nx[i] * radii[i], y(i) + ny[i] * radii[i]);
  // Half circle round the point from one edge to the other, turning the edge's normal (vx, vy).
  auto cap = [&](std::size_t i, double vx, double vy) {
    // k runs from 1 to 7, skipping both ends because the edge points are pushed separately. The
    // negative angle turns from +normal to −normal.
    for (int k = 1; k < CAP_STEPS; ++k) {
      double a = -det::PI * k / CAP_STEPS, c = det::cos(a), s = det::sin(a);
      push(x(i) + radii[i] * (vx * c - vy * s), y(i) + radii[i] * (vx * s + vy * c));
    }
  };
  cap(n - 1, nx[n - 1], ny[n - 1]);
  for (std::size_t i = n; i-- > 0;) push(x(i) - nx[i] * radii[i], y(i) - ny[i] * radii[i]);
  // The negated normal makes the start cap sweep from the second side back to the first, closing
  // the polygon.
  cap(0, -nx[0], -ny[0]);
  return out;
}

}  // namespace norvanta::geom
