#include "realtime/host_liveness.h"

namespace norvanta::server {

std::optional<HostChange> HostLiveness::leadPinged(uint64_t connection, const std::string& sessionId,
                                                   const std::string& accountId, Millis now) {
  auto& pinger = sessions_[sessionId][connection];
  const bool seenBefore = !pinger.accountId.empty();
  if (seenBefore && now - pinger.lastPing < kHostPingGap) pinger.holding = true;
  pinger.accountId = accountId;
  pinger.lastPing = now;
  return settle(sessionId);
}

std::vector<HostChange> HostLiveness::left(uint64_t connection, std::optional<std::string> sessionId) {
  std::vector<HostChange> changes;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const std::string id = it->first;
    auto next = std::next(it);
    if (!sessionId || *sessionId == id) {
      it->second.erase(connection);
      if (it->second.empty()) sessions_.erase(it);
      if (auto change = settle(id)) changes.push_back(std::move(*change));
    }
    it = next;
  }
  return changes;
}

std::vector<HostChange> HostLiveness::expire(Millis now) {
  std::vector<HostChange> changes;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const std::string id = it->first;
    for (auto& [connection, pinger] : it->second) {
      if (pinger.holding && now - pinger.lastPing > lostAfter_) pinger.holding = false;
    }
    auto next = std::next(it);
    if (auto change = settle(id)) changes.push_back(std::move(*change));
    it = next;
  }
  return changes;
}

std::string HostLiveness::controllerOf(const std::string& sessionId) const {
  const auto it = controllers_.find(sessionId);
  return it == controllers_.end() ? std::string() : it->second;
}

std::optional<HostChange> HostLiveness::settle(const std::string& sessionId) {
  std::string holder;
  if (const auto it = sessions_.find(sessionId); it != sessions_.end()) {
    for (const auto& [connection, pinger] : it->second) {
      if (pinger.holding) {
        holder = pinger.accountId;
        break;
      }
    }
  }
  if (controllerOf(sessionId) == holder) return std::nullopt;
  if (holder.empty()) {
    controllers_.erase(sessionId);
  } else {
    controllers_[sessionId] = holder;
  }
  return HostChange{sessionId, holder};
}

}  // namespace norvanta::server
