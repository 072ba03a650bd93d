// The operation token bucket (`BUCKET`): 40 operations per second, at most 40 in one batch.
#pragma once

#include <cstdint>

namespace norvanta::board_core {

struct BucketGrant {
  std::uint32_t granted = 0;
  double waitMs = 0;  // until the next token when fewer were granted than wanted
};

class TokenBucket {
 public:
  static constexpr double RATE_PER_SECOND = 40;
  static constexpr double CAPACITY = 40;

  BucketGrant take(double now, std::uint32_t wanted);

 private:
  double tokens_ = CAPACITY;
  double last_ = 0;
  bool started_ = false;
};

}  // namespace norvanta::board_core
