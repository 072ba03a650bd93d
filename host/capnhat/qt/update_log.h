#pragma once
// The update log: each event appended to capnhat.log and repeated on standard error. A log that
// cannot be written is reported on standard error and never stops an update.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace norvanta::host::capnhat {

class UpdateLog {
 public:
  UpdateLog(std::string filePath, std::function<std::int64_t()> nowMs)
      : filePath_(std::move(filePath)), nowMs_(std::move(nowMs)) {}

  void write(std::string_view event, std::string_view detail);

  const std::string& filePath() const { return filePath_; }

 private:
  std::string filePath_;
  std::function<std::int64_t()> nowMs_;
};

}  // namespace norvanta::host::capnhat
