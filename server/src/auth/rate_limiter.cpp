#include "auth/rate_limiter.h"

namespace norvanta::server {

void RateLimiter::prune(std::deque<Millis>& times, Millis now) const {
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
}

bool RateLimiter::isLimited(const std::string& key, Millis now) {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  prune(it->second, now);
  if (it->second.empty()) {
    failures_.erase(it);
    return false;
  }
  return it->second.size() >= maxFailures_;
}

void RateLimiter::recordFailure(const std::string& key, Millis now) {
  std::lock_guard lock(mutex_);
  auto& times = failures_[key];
  prune(times, now);
  times.push_back(now);
}

}  // namespace norvanta::server
