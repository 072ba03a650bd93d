#pragma once
// Which windows show a class room. Each window reports its own state; an update waits while any
// window is in a room, and a closed window no longer counts.
#include <set>
#include <string>
#include <string_view>

namespace norvanta::host::capnhat {

class RoomPresence {
 public:
  void set(std::string_view window, bool inRoom);
  void forget(std::string_view window);
  bool any() const { return !windows_.empty(); }

 private:
  std::set<std::string, std::less<>> windows_;
};

}  // namespace norvanta::host::capnhat
