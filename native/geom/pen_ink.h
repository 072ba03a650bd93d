// The bold-thin pen's ink: one width byte per stroke point (factor = byte / 255 × 2), from the
// speed of the pen when times are known, with a start swell and, for a finished fast stroke, a
// tail that fades to 15 % at the tip. Runs once per committed stroke and at every change of the
// user's own stroke in progress, so it is linear in the point count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norvanta::geom {

inline constexpr int BRUSH_INK = 2;

// Width factor of point j of an n-point stroke read from its ink (1 without ink).
double inkFactorAt(std::span<const std::uint8_t> ink, std::size_t j, std::size_t n);

// Flat x, y points; times one per point in ms (or empty); finished = the pen has lifted.
std::vector<std::uint8_t> penInk(std::span<const float> points, std::span<const double> times,
                                 bool finished);

// Ink of a piece the eraser left of a stroke, following the original's widths at the same places.
std::vector<std::uint8_t> inkForPiece(std::span<const float> original,
                                      std::span<const std::uint8_t> ink,
                                      std::span<const float> piece);

// Cumulative path lengths s_0 = 0 … s_(n−1) of flat x, y points.
std::vector<double> pathLengths(std::span<const float> points);

}  // namespace norvanta::geom
