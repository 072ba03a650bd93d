#include "realtime/session_versions.h"

namespace norvanta::server {

int64_t SessionVersions::next(const std::string& sessionId) {
  auto [it, fresh] = ranges_.try_emplace(sessionId);
  Range& range = it->second;
  if (fresh) {
    auto read = db_.prepare("SELECT reserved FROM rt_session_versions WHERE session_id = ?1");
    read.bind(1, sessionId);
    // Whatever the last run handed out lies at or below its reservation: go on above it.
    if (read.step()) range.last = range.reserved = read.integer(0);
  }
  if (range.last >= range.reserved) {
    const int64_t reserved = range.reserved + block_;
    auto write = db_.prepare(
        "INSERT INTO rt_session_versions (session_id, reserved) VALUES (?1, ?2) "
        "ON CONFLICT (session_id) DO UPDATE SET reserved = excluded.reserved");
    write.bind(1, sessionId).bind(2, reserved);
    write.run();
    range.reserved = reserved;
  }
  return ++range.last;
}

}  // namespace norvanta::server
