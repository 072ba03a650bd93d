/*
 * Checks integer transforms and applies them to wire points, boxes, rotations and font sizes with
 * exact integer arithmetic. `transformOf` accepts eight doubles only when each is a safe whole
 * number and `isValidTransform` passes. The mapping functions widen to `__int128`, divide by
 * `XF_UNIT` with `roundedDiv`, and narrow back to int64, giving none on overflow. The OnWire
 * variants then also reject results outside sint32 or uint32.
 */
#include "geom/int_transform.h"

#include <cmath>
#include <limits>

#include "geom/rotation.h"

namespace norvanta::geom {
namespace {

// Largest integer a double holds exactly and beyond which integer-ness means nothing.
constexpr double SAFE_INTEGER_MAX = 9007199254740991.0;

// The range is symmetric and inclusive, so exactly ±limit passes.
bool within(std::int64_t v, std::int64_t limit) { return v >= -limit && v <= limit; }

std::optional<std::int64_t> narrow(__int128 v) {
  if (v < std::numeric_limits<std::int64_t>::min() || v > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Rejects NaN, infinities, fractions and magnitudes above 2^53−1. For example, 2.5 gives none and
// −3.0 gives −3.
std::optional<std::int64_t> wholeNumber(double v) {
  if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) > SAFE_INTEGER_MAX) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

bool isValidTransform(const IntTransform& t) {
  return within(t.a, XF_MATRIX_MAX) && within(t.b, XF_MATRIX_MAX) && within(t.c, XF_MATRIX_MAX) &&
         within(t.d, XF_MATRIX_MAX) && within(t.e, XF_SHIFT_MAX) && within(t.f, XF_SHIFT_MAX) &&
         t.scale >= XF_SCALE_MIN && t.scale <= XF_SCALE_MAX;
}

std::optional<IntTransform> transformOf(const TransformNumbers& n) {
  // The order a…f, rotation, scale must match the field order of `IntTransform` used below.
  const double numbers[8] = {n.a, n.b, n.c, n.d, n.e, n.f, n.rotation, n.scale};
  std::int64_t whole[8];
  for (int i = 0; i < 8; ++i) {
    const auto w = wholeNumber(numbers[i]);
    if (!w) return std::nullopt;
    whole[i] = *w;
  }
  const IntTransform t{whole[0], whole[1], whole[2], whole[3], whole[4], whole[5], whole[6], whole[7]};
  if (!isValidTransform(t)) return std::nullopt;
  return t;
}

__int128 roundedDiv(__int128 n, std::int64_t k) {
  // k must be positive. Adding k/2 and flooring rounds halves upwards. With k = 2, n = −3 gives m
  // = −2 and −1, while n = −4 gives m = −3, truncated to −1, and the floor step lowers it to −2.
  const __int128 m = n + k / 2;
  __int128 q = m / k;
  if (m % k != 0 && m < 0) --q;  // C++ division truncates towards zero
  return q;
}

std::optional<WirePoint> mapPoint(const IntTransform& t, WirePoint p) {
  // |a|·|x| < 2^26 · 2^63, so every sum below stays far inside 128 bits.
  const __int128 x = roundedDiv(__int128{t.a} * p.x + __int128{t.c} * p.y, XF_UNIT) + t.e;
  // y' uses b and d, the second column of the 2×2 matrix.
  const __int128 y = roundedDiv(__int128{t.b} * p.x + __int128{t.d} * p.y, XF_UNIT) + t.f;
  const auto nx = narrow(x), ny = narrow(y);
  if (!nx || !ny) return std::nullopt;
  return WirePoint{*nx, *ny};
}

std::optional<std::vector<std::int64_t>> mapPoints(const IntTransform& t, std::span<const std::int64_t> absolute) {
  // Clearing the low bit drops a trailing odd element, so a size of 5 becomes 4.
  const std::size_t n = absolute.size() & ~std::size_t{1};
  std::vector<std::int64_t> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; i += 2) {
    const auto p = mapPoint(t, {absolute[i], absolute[i + 1]});
    // A single failing point discards the whole list.
    if (!p) return std::nullopt;
    out.push_back(p->x);
    out.push_back(p->y);
  }
  return out;
}

std::optional<WireBox> mapBox(const IntTransform& t, WireBox b) {
  // The size depends only on `scale`, never on the matrix, so a rotating matrix does not shrink or
  // grow the box.
  const __int128 w = roundedDiv(__int128{b.w} * t.scale, XF_UNIT);
  const __int128 h = roundedDiv(__int128{b.h} * t.scale, XF_UNIT);
  // Doubling keeps half-unit centres exact: x = 1, w = 3 has centre 2.5, stored as 5.
  const __int128 cx = __int128{2} * b.x + b.w;
  const __int128 cy = __int128{2} * b.y + b.h;
  const __int128 mx = roundedDiv(t.a * cx + t.c * cy, XF_UNIT) + __int128{2} * t.e;
  const __int128 my = roundedDiv(t.b * cx + t.d * cy, XF_UNIT) + __int128{2} * t.f;
  // Identity example with x = 1, w = 3: mx = 5 and x' = r(5 − 3, 2) = floor(3/2) = 1, so the box
  // is unchanged.
  const auto nx = narrow(roundedDiv(mx - w, 2)), ny = narrow(roundedDiv(my - h, 2));
  const auto nw = narrow(w), nh = narrow(h);
  if (!nx || !ny || !nw || !nh) return std::nullopt;
  return WireBox{*nx, *ny, *nw, *nh};
}

std::int64_t mapRotation(const IntTransform& t, std::int64_t rotation) {
  // Both addends stay far below 2^62 for every valid transform and wire rotation; fold first anyway.
  return normaliseRotation(normaliseRotation(rotation) + normaliseRotation(t.rotation));
}

std::optional<std::int64_t> mapFontSize(const IntTransform& t, std::int64_t size) {
  const auto scaled = narrow(roundedDiv(__int128{size} * t.scale, XF_UNIT));
  if (!scaled) return std::nullopt;
  // Small results are raised to 1. With scale 50 000 and size 5, r(250 000, 10^6) = 0, which
  // becomes 1.
  return *scaled < 1 ? 1 : *scaled;
}

bool fitsSint32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::optional<WireBox> mapBoxOnWire(const IntTransform& t, WireBox b) {
  const auto mapped = mapBox(t, b);
  if (!mapped || !fitsSint32(mapped->x) || !fitsSint32(mapped->y) || !fitsSint32(mapped->w) || !fitsSint32(mapped->h))
    return std::nullopt;
  return mapped;
}

std::optional<std::uint32_t> mapFontSizeOnWire(const IntTransform& t, std::int64_t size) {
  const auto scaled = mapFontSize(t, size);
  // `mapFontSize` never returns less than 1, so only the upper bound needs checking.
  if (!scaled || *scaled > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*scaled);
}

}  // namespace norvanta::geom
