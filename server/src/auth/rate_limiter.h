#pragma once
// Counts failed sign-in attempts per key (an account, a client address) in a sliding window.
#include <deque>
#include <string>
#include <unordered_map>

#include "util/clock.h"

namespace norvanta::server {

class RateLimiter {
 public:
  RateLimiter(size_t maxFailures, Millis window) : maxFailures_(maxFailures), window_(window) {}

  bool isLimited(const std::string& key, Millis now);
  void recordFailure(const std::string& key, Millis now);
  void clear(const std::string& key) { failures_.erase(key); }

 private:
  void prune(std::deque<Millis>& times, Millis now) const;

  size_t maxFailures_;
  Millis window_;
  std::unordered_map<std::string, std::deque<Millis>> failures_;
};

}  // namespace norvanta::server
