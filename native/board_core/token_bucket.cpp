/*
 * Grants up to `wanted` operations from a bucket that refills at RATE_PER_SECOND per 1000 units of
 * `now`, capped at CAPACITY. The first call only starts the clock, and a shortfall reports the
 * wait until the next whole token.
 */
#include "board_core/token_bucket.h"

#include <algorithm>
#include <cmath>

namespace norvanta::board_core {

BucketGrant TokenBucket::take(double now, std::uint32_t wanted) {
  if (!std::isfinite(now)) now = last_;
  if (!started_) {
    started_ = true;
    last_ = now;
  }
  // A clock that went backwards refills nothing.
  if (now > last_) {
    tokens_ = std::min(CAPACITY, tokens_ + (now - last_) * RATE_PER_SECOND / 1000);
    last_ = now;
  }
  BucketGrant g;
  double whole = std::floor(tokens_);
  g.granted = static_cast<std::uint32_t>(std::min<double>({double(wanted), whole, CAPACITY}));
  tokens_ -= g.granted;
  // Example: 0.3 tokens left after the grant gives (1 − 0.3) × 1000 / 40 = 17.5 ms.
  if (g.granted < wanted) g.waitMs = (1 - (tokens_ - std::floor(tokens_))) * 1000 / RATE_PER_SECOND;
  return g;
}

}  // namespace norvanta::board_core
