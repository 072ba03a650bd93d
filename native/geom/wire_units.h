// Board units ↔ wire units: tenths of a unit as sint32, point lists delta-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norvanta::geom {

inline constexpr int WIRE_SCALE = 10;

// Largest magnitude a wire coordinate is given by `toWire`. Half the sint32 range, so the delta
// between any two coordinates of a list still fits a sint32.
inline constexpr std::int64_t WIRE_COORD_MAX = (std::int64_t{1} << 30) - 1;

// JavaScript's Math.round: nearest integer, halves towards positive infinity (2.5 → 3, −2.5 → −2).
// `v` must be finite; magnitudes at or above 2^63 saturate.
std::int64_t roundHalfUp(double v);

// Board units → wire units (× 10, rounded as above). NaN gives 0; values beyond
// ±WIRE_COORD_MAX are clamped to it.
std::int32_t toWire(double board);

// Flat board-unit list [x0, y0, x1, y1, …] → delta-encoded wire list. The first pair is relative
// to (0, 0), each later pair to the previous rounded point. A trailing odd element is ignored.
std::vector<std::int32_t> encodePoints(std::span<const double> board);

// Delta-encoded wire list → absolute board units. A trailing odd element is ignored.
std::vector<double> decodePoints(std::span<const std::int32_t> deltas);

// Delta-encoded wire list → absolute wire coordinates (exact). A trailing odd element is ignored.
std::vector<std::int64_t> absolutePoints(std::span<const std::int32_t> deltas);

// Absolute wire coordinates → delta-encoded wire list; none when a delta does not fit a sint32.
// A trailing odd element is ignored.
std::optional<std::vector<std::int32_t>> deltaPoints(std::span<const std::int64_t> absolute);

}  // namespace norvanta::geom
