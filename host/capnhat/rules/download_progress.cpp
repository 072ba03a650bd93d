/*
 * Reduces a stream of chunk sizes to throttled reports: progressKey maps the running byte count to
 * a key, and DownloadProgress::add compares it with the last key for events and with the last
 * logged quarter for log lines.
 */
#include "capnhat/rules/download_progress.h"

#include <algorithm>
#include <limits>

namespace norvanta::host::capnhat {

std::uint64_t percentOf(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  std::uint64_t scaled;
  // On overflow the product saturates to the maximum, which the min then caps.
  if (__builtin_mul_overflow(downloaded, std::uint64_t{100}, &scaled)) scaled = std::numeric_limits<std::uint64_t>::max();
  return std::min<std::uint64_t>(100, scaled / total);
}

std::uint64_t progressKey(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (total && *total > 0) return percentOf(downloaded, *total);
  return downloaded / kProgressStepBytes;
}

DownloadProgress::Step DownloadProgress::add(std::uint64_t chunkBytes) {
  downloaded_ = downloaded_ > std::numeric_limits<std::uint64_t>::max() - chunkBytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : downloaded_ + chunkBytes;
  Step step;
  const std::uint64_t key = progressKey(downloaded_, total_);
  // The first chunk always notifies because no key is stored yet.
  step.notify = !lastKey_ || *lastKey_ != key;
  lastKey_ = key;
  if (total_ && *total_ > 0) {
    const std::uint64_t percent = percentOf(downloaded_, *total_);
    // With a total of 1000 bytes, 260 bytes is 26%: the line logs 26 and stores 25, so the next
    // line waits for 50%.
    if (percent >= loggedStep_ + kLogStepPercent || (percent >= 100 && loggedStep_ < 100)) {
      loggedStep_ = percent / kLogStepPercent * kLogStepPercent;
      step.logPercent = percent;
    }
  }
  return step;
}

}  // namespace norvanta::host::capnhat
