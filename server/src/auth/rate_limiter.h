#pragma once
// Counts failed sign-in attempts per key (an account, a client address) in a sliding window.
// Requests run on several threads and share one count: every call takes the limiter's lock.
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/clock.h"

namespace norvanta::server {

class RateLimiter {
 public:
  RateLimiter(size_t maxFailures, Millis window) : maxFailures_(maxFailures), window_(window) {}

  bool isLimited(const std::string& key, Millis now);
  void recordFailure(const std::string& key, Millis now);
  void clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
  }

 private:
  void prune(std::deque<Millis>& times, Millis now) const;

  size_t maxFailures_;
  Millis window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Millis>> failures_;
};

}  // namespace norvanta::server
