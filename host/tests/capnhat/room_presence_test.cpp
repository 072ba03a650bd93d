#include "capnhat/rules/room_presence.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace norvanta::host::capnhat;

TEST(RoomPresence, HoldsWhileAnyWindowIsInARoom) {
  struct Step {
    const char* window;
    std::optional<bool> inRoom;  // nullopt: the window closed
    bool held;
  };
  const std::vector<std::vector<Step>> runs = {
      // A second window opened during a class reports that it is not in a room.
      {{"main", true, true}, {"groups-42", false, true}, {"main", false, false}},
      {{"main", true, true}, {"groups-42", true, true}, {"groups-42", false, true}, {"main", false, false}},
      // Reporting twice counts once.
      {{"main", true, true}, {"main", true, true}, {"main", false, false}},
      // A window that closes in a room stops holding; the others still do.
      {{"main", true, true}, {"groups-42", true, true}, {"groups-42", std::nullopt, true}, {"main", std::nullopt, false}},
      {{"groups-7", false, false}, {"groups-7", std::nullopt, false}},
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    RoomPresence presence;
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const auto& step = runs[r][i];
      if (step.inRoom) presence.set(step.window, *step.inRoom);
      else presence.forget(step.window);
      EXPECT_EQ(presence.any(), step.held) << "run " << r << " step " << i;
    }
  }
}
