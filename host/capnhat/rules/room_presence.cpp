/*
 * Tracks window names in a set; adding a name twice keeps one entry, and forgetting an unknown
 * name does nothing.
 */
#include "capnhat/rules/room_presence.h"

namespace norvanta::host::capnhat {

void RoomPresence::set(std::string_view window, bool inRoom) {
  if (inRoom) {
    windows_.emplace(window);
  } else {
    forget(window);
  }
}

void RoomPresence::forget(std::string_view window) {
  if (const auto it = windows_.find(window); it != windows_.end()) windows_.erase(it);
}

}  // namespace norvanta::host::capnhat
