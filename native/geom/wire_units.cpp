/*
 * Converts board coordinates to integer wire units in tenths, rounding like JavaScript and
 * clamping, and converts point lists between absolute and delta-encoded form. encodePoints rounds
 * each coordinate before taking differences, so the sums in absolutePoints and decodePoints
 * reproduce exactly the rounded coordinates. deltaPoints refuses any list whose deltas do not fit
 * a sint32.
 */
#include "geom/wire_units.h"

#include <cmath>
#include <limits>

namespace norvanta::geom {

std::int64_t roundHalfUp(double v) {
  // 2^63 as a double; every double at or above 2^52 is already an integer.
  constexpr double LIMIT = 9223372036854775808.0;
  // Beyond the int64 range the result saturates.
  if (v >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  if (v < -LIMIT) return std::numeric_limits<std::int64_t>::min();
  const double lower = std::floor(v);
  // v − floor(v) is exact, so the half is detected without the rounding error of floor(v + 0.5).
  const auto whole = static_cast<std::int64_t>(lower);
  // Example: −2.5 has floor −3 and remainder 0.5, giving −2; 2.5 gives 3.
  return v - lower >= 0.5 ? whole + 1 : whole;
}

std::int32_t toWire(double board) {
  if (std::isnan(board)) return 0;
  const double scaled = board * WIRE_SCALE;
  // The clamp also catches both infinities.
  if (scaled >= static_cast<double>(WIRE_COORD_MAX)) return static_cast<std::int32_t>(WIRE_COORD_MAX);
  if (scaled <= -static_cast<double>(WIRE_COORD_MAX)) return static_cast<std::int32_t>(-WIRE_COORD_MAX);
  // Example: 1.25 scales to 12.5 and rounds to 13.
  return static_cast<std::int32_t>(roundHalfUp(scaled));
}

std::vector<std::int32_t> encodePoints(std::span<const double> board) {
  // Clearing the low bit drops a trailing odd element.
  const std::size_t n = board.size() & ~std::size_t{1};
  std::vector<std::int32_t> out;
  out.reserve(n);
  std::int64_t px = 0, py = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    const std::int64_t x = toWire(board[i]);
    const std::int64_t y = toWire(board[i + 1]);
    // Differences are taken in int64 between rounded values. Example: (1.0, 2.0), (1.26, 2.0)
    // become (10, 20), (13, 20), encoded as 10, 20, 3, 0.
    out.push_back(static_cast<std::int32_t>(x - px));
    out.push_back(static_cast<std::int32_t>(y - py));
    px = x;
    py = y;
  }
  return out;
}

std::vector<std::int64_t> absolutePoints(std::span<const std::int32_t> deltas) {
  const std::size_t n = deltas.size() & ~std::size_t{1};
  std::vector<std::int64_t> out;
  out.reserve(n);
  // A sum of fewer than 2^32 int32 values cannot leave the int64 range.
  std::int64_t x = 0, y = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    x += deltas[i];
    y += deltas[i + 1];
    out.push_back(x);
    out.push_back(y);
  }
  return out;
}

std::vector<double> decodePoints(std::span<const std::int32_t> deltas) {
  const std::vector<std::int64_t> absolute = absolutePoints(deltas);
  std::vector<double> out;
  out.reserve(absolute.size());
  for (const std::int64_t v : absolute) out.push_back(static_cast<double>(v) / WIRE_SCALE);
  return out;
}

std::optional<std::vector<std::int32_t>> deltaPoints(std::span<const std::int64_t> absolute) {
  const std::size_t n = absolute.size() & ~std::size_t{1};
  std::vector<std::int32_t> out;
  out.reserve(n);
  std::int64_t prev[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t delta = 0;
    // prev holds the last x or y by parity. An overflowing subtraction, or a delta outside int32,
    // gives no list.
    if (__builtin_sub_overflow(absolute[i], prev[i % 2], &delta)) return std::nullopt;
    if (delta < std::numeric_limits<std::int32_t>::min() || delta > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    out.push_back(static_cast<std::int32_t>(delta));
    prev[i % 2] = absolute[i];
  }
  return out;
}

}  // namespace norvanta::geom
