/*
 * Keeps, per key, the times of recent failures in a deque, oldest first; every public call takes
 * the mutex. recordFailure prunes old times and appends now, isLimited prunes and judges, and
 * clear forgets a key outright.
 */
#include "auth/rate_limiter.h"

#include <algorithm>

namespace norvanta::server {

// Drops failures at least one window old, from the front, as times arrive in order.
void RateLimiter::prune(std::deque<Millis>& times, Millis now) const {
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
}

bool RateLimiter::isLimited(const std::string& key, Millis now) {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  prune(it->second, now);
  // A key whose failures have all aged out is erased, so the map keeps only keys with recent
  // failures.
  if (it->second.empty()) {
    failures_.erase(it);
    return false;
  }
  const size_t count = it->second.size();
  if (count < freeFailures_) return false;
  if (firstDelay_ == 0) return true;
  Millis delay = firstDelay_;
  // Worked example with 5 free failures, a first delay of 1 s and a 60 s cap: at 7 failures extra
  // is 2, so the delay goes 1 s, 2 s, 4 s. The key is limited for 4 s after its latest failure.
  // The loop stops once the delay reaches the cap, and std::min trims any overshoot.
  for (size_t extra = count - freeFailures_; extra > 0 && delay < maxDelay_; --extra) delay *= 2;
  return now - it->second.back() < std::min(delay, maxDelay_);
}

void RateLimiter::recordFailure(const std::string& key, Millis now) {
  std::lock_guard lock(mutex_);
  auto& times = failures_[key];
  prune(times, now);
  times.push_back(now);
}

}  // namespace norvanta::server
