#pragma once
// Renderer failures of the main window: the page is reloaded at most three times in any 60 s.
#include <chrono>
#include <deque>

namespace norvanta::host {

enum class RendererFailure { ProcessExited, ProcessUnresponsive, Other };

class CrashRecord {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::seconds(60);
  static constexpr size_t kMaxReloads = 3;

  // Records the failure and answers whether the page should be reloaded.
  bool shouldReload(RendererFailure kind, Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace norvanta::host
