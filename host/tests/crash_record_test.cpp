#include "rules/crash_record.h"

#include <gtest/gtest.h>

using namespace norvanta::host;
using namespace std::chrono_literals;

TEST(CrashRecord, AtMostThreeReloadsInAnySixtySeconds) {
  CrashRecord record;
  const auto t0 = CrashRecord::Clock::time_point{} + 1000s;
  struct Step {
    std::chrono::seconds at;
    RendererFailure kind;
    bool reloads;
  };
  const std::vector<Step> steps = {
      {0s, RendererFailure::ProcessExited, true},
      {10s, RendererFailure::ProcessUnresponsive, true},
      {20s, RendererFailure::ProcessExited, true},
      {30s, RendererFailure::ProcessExited, false},  // fourth within a minute: the page stays
      {40s, RendererFailure::Other, false},          // not a renderer failure at all
      {59s, RendererFailure::ProcessExited, false},
      {60s, RendererFailure::ProcessExited, true},   // the first reload is now 60 s old
      {61s, RendererFailure::ProcessExited, false},  // 10 s, 20 s and 60 s still count
      {71s, RendererFailure::ProcessExited, true},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(record.shouldReload(s.kind, t0 + s.at), s.reloads) << "at " << s.at.count() << " s";
  }
}
