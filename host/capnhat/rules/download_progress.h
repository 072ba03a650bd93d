#pragma once
// What a download reports as its bytes arrive: a progress event whenever its key changes, and a
// log line at every quarter of a known total.
#include <cstdint>
#include <optional>

namespace norvanta::host::capnhat {

inline constexpr std::uint64_t kProgressStepBytes = 262'144;  // one step per 256 KiB without a total
inline constexpr std::uint64_t kLogStepPercent = 25;

// min(100, ⌊downloaded × 100 / total⌋) with a saturating multiplication.
std::uint64_t percentOf(std::uint64_t downloaded, std::uint64_t total);

// The percentage when the total is known and positive, else the 256 KiB step.
std::uint64_t progressKey(std::uint64_t downloaded, std::optional<std::uint64_t> total);

class DownloadProgress {
 public:
  explicit DownloadProgress(std::optional<std::uint64_t> total) : total_(total) {}

  struct Step {
    bool notify = false;                     // send a progress event
    std::optional<std::uint64_t> logPercent;  // write a DOWNLOAD_PROGRESS line with this percentage
  };

  // Adds one received chunk.
  Step add(std::uint64_t chunkBytes);

  std::uint64_t downloaded() const { return downloaded_; }
  std::optional<std::uint64_t> total() const { return total_; }

 private:
  std::optional<std::uint64_t> total_;
  std::uint64_t downloaded_ = 0;
  std::optional<std::uint64_t> lastKey_;
  std::uint64_t loggedStep_ = 0;
};

}  // namespace norvanta::host::capnhat
