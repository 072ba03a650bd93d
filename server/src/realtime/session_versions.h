#pragma once
// Message numbers of the realtime channel, one counter per class session: strictly increasing
// over every message type and across restarts of the server. Numbers come from blocks reserved
// in the database, so handing one out rarely writes.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "store/database.h"

namespace norvanta::server {

class SessionVersions {
 public:
  static constexpr int64_t kBlock = 1000;

  explicit SessionVersions(Database& db, int64_t block = kBlock) : db_(db), block_(block) {}

  // The next number of `sessionId` (the first is 1 on a new database).
  int64_t next(const std::string& sessionId);

 private:
  struct Range {
    int64_t last = 0;      // last number handed out
    int64_t reserved = 0;  // end of the reserved block
  };
  Database& db_;
  int64_t block_;
  std::unordered_map<std::string, Range> ranges_;
};

}  // namespace norvanta::server
