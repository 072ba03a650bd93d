/*
 * Tests DownloadProgress. Each add(bytes) returns whether listeners should be notified and,
 * sometimes, a percentage to log. The helpers percentOf and progressKey are also checked at their
 * overflow and 256 KiB boundaries.
 */
#include "capnhat/rules/download_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace norvanta::host::capnhat;

namespace {

struct Received {
  int events = 0;
  std::vector<std::uint64_t> logged;
};

// Feeds `bytes` in `chunk` steps, with the last one cut to what remains. It counts the notifying
// steps and collects every logged percentage.
Received receive(std::optional<std::uint64_t> total, std::uint64_t bytes, std::uint64_t chunk) {
  DownloadProgress progress(total);
  Received run;
  for (std::uint64_t sent = 0; sent < bytes; sent += chunk) {
    const auto step = progress.add(std::min(chunk, bytes - sent));
    run.events += step.notify ? 1 : 0;
    if (step.logPercent) run.logged.push_back(*step.logPercent);
  }
  return run;
}

}  // namespace

TEST(DownloadProgress, LogsEachQuarterOfAKnownTotalOnce) {
  const std::uint64_t tenMegabytes = 10'000'000;
  const Received run = receive(tenMegabytes, tenMegabytes, 16'384);
  EXPECT_EQ(run.logged, (std::vector<std::uint64_t>{25, 50, 75, 100}));
  EXPECT_EQ(run.events, 101);  // the first chunk (0 %) and each percentage after it
}

TEST(DownloadProgress, LogsTheStepReachedWhenChunksSkipQuarters) {
  // 0 → 60 % → 100 %: one line at 60 (step 50), one at 100.
  DownloadProgress progress(std::uint64_t{100});
  EXPECT_EQ(progress.add(60).logPercent, std::optional<std::uint64_t>(60));
  EXPECT_EQ(progress.add(10).logPercent, std::nullopt);  // 70 % is below step 50 + 25
  EXPECT_EQ(progress.add(5).logPercent, std::optional<std::uint64_t>(75));
  EXPECT_EQ(progress.add(30).logPercent, std::optional<std::uint64_t>(100));  // past the total: capped
  EXPECT_EQ(progress.add(1).logPercent, std::nullopt);
}

TEST(DownloadProgress, WithoutATotalStepsEvery256KibAndNeverLogs) {
  // 1,048,576 bytes in 65,536-byte chunks reach keys 0 through 4. Five events means one per
  // distinct key.
  const Received run = receive(std::nullopt, 1'048'576, 65'536);  // 16 chunks: keys 0,0,0,1,… up to 4
  EXPECT_EQ(run.events, 5);
  EXPECT_TRUE(run.logged.empty());
  // The running totals 100k to 600k give keys 0,0,1,1,1,2, hence 3 events.
  const Received zeroTotal = receive(std::uint64_t{0}, 600'000, 100'000);  // a zero length counts as unknown
  EXPECT_EQ(zeroTotal.events, 3);
  EXPECT_TRUE(zeroTotal.logged.empty());
}

TEST(DownloadProgress, PercentSaturatesInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(percentOf(kMax / 100, kMax / 100), 100u);
  // A received count far above the total is capped at 100.
  EXPECT_EQ(percentOf(kMax / 2, 1), 100u);  // a wrapped product would give a small number here
  // 262,144 bytes is 256 KiB, the first count whose key is 1.
  EXPECT_EQ(progressKey(262'143, std::nullopt), 0u);
  EXPECT_EQ(progressKey(262'144, std::nullopt), 1u);
}
