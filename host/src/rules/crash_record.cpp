/*
 * Keeps the times of recent reloads. Entries 60 s old or more are dropped first, so a fourth
 * reload within 60 s is refused. Failures of kind Other are neither reloaded nor recorded.
 */
#include "rules/crash_record.h"

namespace norvanta::host {

bool CrashRecord::shouldReload(RendererFailure kind, Clock::time_point now) {
  if (kind == RendererFailure::Other) return false;
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  if (reloads_.size() >= kMaxReloads) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace norvanta::host
