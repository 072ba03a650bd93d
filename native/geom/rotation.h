// Rotations in hundredths of a degree (centidegrees).
#pragma once

#include <cstdint>

namespace norvanta::geom {

inline constexpr std::int64_t HALF_TURN_CDEG = 18000;
inline constexpr std::int64_t FULL_TURN_CDEG = 36000;

// Any centidegree value → the same angle in (−18000, 18000].
std::int64_t normaliseRotation(std::int64_t cdeg);

}  // namespace norvanta::geom
