#pragma once
// Counts failed attempts per key (an account at one address, an account) in a sliding window.
// Past `freeFailures` in the window a key is limited: for good until the window slides on, or,
// with a first delay, only for a while after its latest failure, a while that doubles with every
// further failure up to `maxDelay` (a growing delay, never a lock-out).
// Requests run on several threads and share one count: every call takes the limiter's lock.
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/clock.h"

namespace norvanta::server {

class RateLimiter {
 public:
  RateLimiter(size_t freeFailures, Millis window, Millis firstDelay = 0, Millis maxDelay = 0)
      : freeFailures_(freeFailures), window_(window), firstDelay_(firstDelay), maxDelay_(maxDelay) {}

  bool isLimited(const std::string& key, Millis now);
  void recordFailure(const std::string& key, Millis now);
  void clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
  }

 private:
  void prune(std::deque<Millis>& times, Millis now) const;

  size_t freeFailures_;
  Millis window_;
  Millis firstDelay_;  // 0: limited until the window slides on
  Millis maxDelay_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Millis>> failures_;
};

}  // namespace norvanta::server
