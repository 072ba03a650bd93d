// The bold-thin pen's shape: a smoothed centre line through the stroke's points that keeps sharp
// corners, with a body width factor, a taper and an opacity per sample, the tail that fades the
// tip of a fast stroke, and the part that no longer changes while the stroke grows. Built once per
// committed stroke and at each change of a stroke in progress; linear in the stroke's length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norvanta::geom {

struct InkShape {
  std::vector<float> points;   // x, y interleaved, board units
  std::vector<double> body;    // body factor per sample
  std::vector<double> taper;   // taper factor per sample
  std::vector<double> alpha;   // opacity per sample, empty = solid
  std::uint32_t tail = 0;      // index where the tail begins
  std::vector<double> src;     // fractional source-point index per sample
  double settled = 0;          // source index up to which the shape no longer changes
  std::vector<double> stops;   // pairs (position 0..1, opacity) along the tail chord
};

// Strokes the shape is built for: finite coordinates within ±SHAPE_COORD_MAX units and a path of
// at most SHAPE_PATH_MAX units (far beyond any board stroke; the work and memory of a shape grow
// with its path length, so a stroke beyond these is refused instead of sampled).
inline constexpr double SHAPE_COORD_MAX = 100000;
inline constexpr double SHAPE_PATH_MAX = 2000000;
bool withinShapeLimits(std::span<const float> points);

// Empty for a stroke beyond the limits above.
InkShape penShape(std::span<const float> points, std::span<const std::uint8_t> ink);

}  // namespace norvanta::geom
