#pragma once
// The open connections of one kind of socket (the realtime channel, the board socket) and the
// groups they listen in (a class session's watchers, a board's writers and readers). Connections
// are held weakly: a connection that is gone is skipped until its `remove` comes. Belongs to the
// I/O thread like the sockets themselves.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvanta::server {

template <class Connection>
class ConnectionRegistry {
 public:
  using Pointer = std::shared_ptr<Connection>;

  uint64_t newId() { return nextId_++; }

  void add(uint64_t id, const Pointer& connection) { connections_[id] = connection; }

  struct Removed {
    bool found = false;               // the connection was here
    std::vector<std::string> emptied;  // groups it was the last one of
  };
  // Forgets the connection and takes it out of every group.
  Removed remove(uint64_t id) {
    Removed out;
    if (connections_.erase(id) == 0) return out;
    out.found = true;
    for (auto it = groups_.begin(); it != groups_.end();) {
      if (it->second.erase(id) != 0 && it->second.empty()) {
        out.emptied.push_back(it->first);
        it = groups_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  void join(uint64_t id, const std::string& group) { groups_[group].insert(id); }

  void leave(uint64_t id, const std::string& group) {
    if (auto it = groups_.find(group); it != groups_.end()) {
      it->second.erase(id);
      if (it->second.empty()) groups_.erase(it);
    }
  }

  // Every live connection, as a list the caller may walk while connections close.
  std::vector<Pointer> all() const {
    std::vector<Pointer> out;
    out.reserve(connections_.size());
    for (const auto& [id, weak] : connections_) {
      if (auto connection = weak.lock()) out.push_back(std::move(connection));
    }
    return out;
  }

  std::vector<Pointer> inGroup(const std::string& group) const {
    std::vector<Pointer> out;
    const auto it = groups_.find(group);
    if (it == groups_.end()) return out;
    out.reserve(it->second.size());
    for (const uint64_t id : it->second) {
      const auto found = connections_.find(id);
      if (found == connections_.end()) continue;
      if (auto connection = found->second.lock()) out.push_back(std::move(connection));
    }
    return out;
  }

  std::vector<std::string> groups() const {
    std::vector<std::string> out;
    out.reserve(groups_.size());
    for (const auto& [group, ids] : groups_) out.push_back(group);
    return out;
  }

  std::size_t size() const { return connections_.size(); }

  // Every connection whose login session ended elsewhere (signed out, replaced, locked,
  // expired), with the reason the sign-in service gives. Connections without a credential are
  // left alone.
  template <class SignIn>
  std::vector<std::pair<Pointer, std::string>> signedOut(SignIn& signIn) const {
    std::vector<std::pair<Pointer, std::string>> out;
    for (auto& connection : all()) {
      if (connection->tokenHash().empty()) continue;
      if (auto reason = signIn.signedOutReasonOf(connection->tokenHash(), connection->surface()))
        out.emplace_back(std::move(connection), std::move(*reason));
    }
    return out;
  }

  void closeAll(unsigned short code, const std::string& reason) const {
    for (const auto& connection : all()) connection->close(code, reason);
  }

 private:
  std::map<uint64_t, std::weak_ptr<Connection>> connections_;
  std::map<std::string, std::set<uint64_t>> groups_;
  uint64_t nextId_ = 1;
};

}  // namespace norvanta::server
