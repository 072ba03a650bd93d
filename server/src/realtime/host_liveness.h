#pragma once
// Who is holding a class session right now, from the lead teacher's pings. The lead teacher's
// room pings every 2 seconds (and twice in quick succession right after watching), so two pings
// close together mark a connection as the holder's; the holder is gone when such a connection
// says good-bye, or stays silent for `lostAfter`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/clock.h"

namespace norvanta::server {

struct HostChange {
  std::string sessionId;
  std::string controllerAccountId;  // empty = nobody holds the session
};

class HostLiveness {
 public:
  static constexpr Millis kHostPingGap = 3000;  // two pings closer than this: the holder's rate
  static constexpr Millis kLostAfter = 6000;    // three missed 2-second pings

  explicit HostLiveness(Millis lostAfter = kLostAfter) : lostAfter_(lostAfter) {}

  // A ping from `connection`, which is the lead teacher's and watches `sessionId`.
  std::optional<HostChange> leadPinged(uint64_t connection, const std::string& sessionId, const std::string& accountId,
                                       Millis now);
  // The connection said good-bye or stopped watching the session.
  std::vector<HostChange> left(uint64_t connection, std::optional<std::string> sessionId = std::nullopt);
  // Holders silent for too long.
  std::vector<HostChange> expire(Millis now);

  // The account holding a session, or empty.
  std::string controllerOf(const std::string& sessionId) const;

 private:
  struct Pinger {
    std::string accountId;
    Millis lastPing = 0;
    bool holding = false;
  };
  // session → connection → its pings
  std::map<std::string, std::map<uint64_t, Pinger>> sessions_;
  std::map<std::string, std::string> controllers_;
  Millis lostAfter_;

  std::optional<HostChange> settle(const std::string& sessionId);
};

}  // namespace norvanta::server
