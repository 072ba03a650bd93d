#pragma once
// The demo school: loaded from its seed file on the first start, and its timetable laid out
// again around "now" at every start.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

struct DemoAccount {
  std::string username;
  std::string password;
  bool mustChangePassword;
};

struct DemoSummary {
  std::string schoolCode;
  std::vector<DemoAccount> accounts;
  bool loaded = false;  // false when the school was already there
};

DemoSummary seedDemoSchool(Database& db, const std::filesystem::path& seedFile, Millis now);

// Today's and the next seven days' lessons of the demo school, placed relative to `now`.
void layOutDemoTimetable(Database& db, const nlohmann::json& seed, Millis now);

}  // namespace norvanta::server
