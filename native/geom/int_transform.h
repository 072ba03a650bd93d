// The integer transform of a TransformObjects op: the same arithmetic on every device and on the
// server, so that every copy of a page ends with the same numbers.
//
// All coordinates are wire units. With r(n, k) = floor((n + k/2) / k):
//   point  x' = r(a·x + c·y, 10^6) + e,  y' = r(b·x + d·y, 10^6) + f
//   box    w' = r(w·scale, 10^6), h' likewise; the doubled centre (2x + w, 2y + h) is mapped with
//          the doubled shift (2e, 2f), then x' = r(cx − w', 2), y' = r(cy − h', 2)
//   rotation  normalise(rotation + t.rotation)
//   font size max(1, r(size·scale, 10^6))
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norvanta::geom {

inline constexpr std::int64_t XF_UNIT = 1'000'000;            // a, b, c, d and scale are millionths
inline constexpr std::int64_t XF_MATRIX_MAX = 50'000'000;     // |a|, |b|, |c|, |d|
inline constexpr std::int64_t XF_SHIFT_MAX = 1'000'000;       // |e|, |f| (wire units)
inline constexpr std::int64_t XF_SCALE_MIN = 50'000;
inline constexpr std::int64_t XF_SCALE_MAX = 50'000'000;

struct IntTransform {
  std::int64_t a = XF_UNIT, b = 0, c = 0, d = XF_UNIT, e = 0, f = 0;
  std::int64_t rotation = 0;  // centidegrees added to kinds that carry a rotation
  std::int64_t scale = XF_UNIT;  // box and font scale, √(a² + b²) as computed by the sender
};

// The eight numbers as a sender or a JSON document may give them (not necessarily integers).
struct TransformNumbers {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, rotation = 0, scale = 0;
};

// Ranges of the matrix, shift and scale.
bool isValidTransform(const IntTransform& t);

// The transform when all eight numbers are integers and within range; none otherwise.
std::optional<IntTransform> transformOf(const TransformNumbers& n);

// r(n, k) = floor((n + k/2) / k) for k > 0, with floor (not truncation) for negative n.
__int128 roundedDiv(__int128 n, std::int64_t k);

struct WirePoint {
  std::int64_t x = 0, y = 0;
};
struct WireBox {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
};

// Each mapping gives none when a result leaves the int64 range.
std::optional<WirePoint> mapPoint(const IntTransform& t, WirePoint p);
// Absolute flat list [x0, y0, …]; a trailing odd element is ignored.
std::optional<std::vector<std::int64_t>> mapPoints(const IntTransform& t, std::span<const std::int64_t> absolute);
std::optional<WireBox> mapBox(const IntTransform& t, WireBox b);
std::int64_t mapRotation(const IntTransform& t, std::int64_t rotation);
std::optional<std::int64_t> mapFontSize(const IntTransform& t, std::int64_t size);

// What the wire can carry after a transform. An object any of whose numbers would not fit is left
// where it is, on the server and on every client alike.
bool fitsSint32(std::int64_t v);
// The mapped box when all four numbers fit a sint32; none otherwise.
std::optional<WireBox> mapBoxOnWire(const IntTransform& t, WireBox b);
// The mapped font size when it fits a uint32; none otherwise.
std::optional<std::uint32_t> mapFontSizeOnWire(const IntTransform& t, std::int64_t size);

}  // namespace norvanta::geom
