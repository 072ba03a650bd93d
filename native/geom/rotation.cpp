#include "geom/rotation.h"

namespace norvanta::geom {

std::int64_t normaliseRotation(std::int64_t cdeg) {
  // The remainder keeps the sign of the dividend; fold it into [0, 36000) first.
  std::int64_t m = cdeg % FULL_TURN_CDEG;
  if (m < 0) m += FULL_TURN_CDEG;
  return m > HALF_TURN_CDEG ? m - FULL_TURN_CDEG : m;
}

}  // namespace norvanta::geom
