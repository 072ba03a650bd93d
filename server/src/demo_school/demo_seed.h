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

// Every student of the seed's classes as a student account (kind STUDENT) linked to its row of
// the class list; runs at every start and adds only what is missing, so a school loaded before
// students had accounts gets them too. User names: `studentAccounts.named`, else the prefix and
// the student's place in the class list in two digits ("hs.4a.07"); the class's password.
void seedStudentAccounts(Database& db, const nlohmann::json& seed, Millis now);
std::string demoStudentUsername(const nlohmann::json& studentAccounts, const std::string& fullName, size_t place);

// Today's and the next seven days' lessons of the demo school, placed relative to `now`. A
// start later the same school day keeps today's lessons (their ids, and with them records,
// boards and link sessions) and moves them around the new `now`.
void layOutDemoTimetable(Database& db, const nlohmann::json& seed, Millis now);

// One of today's demo lessons as the seed gives it: minutes from the start's minute, and its
// length. It is done (ends by then), live (runs across it) or later (starts after it).
struct DemoSlot {
  int64_t startOffsetMinutes;
  int64_t durationMinutes;
};

struct PlacedLesson {
  Millis startsAt;
  Millis endsAt;
};

// Places today's demo slots around `now` inside the school day [dayStart, dayEnd): each keeps
// its standing (done, live, later). Where the seed's offsets reach past midnight, the side of
// `now` that is short is drawn in proportionally; times are whole minutes where they still tell
// the slots apart, else whole seconds.
std::vector<PlacedLesson> placeDemoDay(const std::vector<DemoSlot>& slots, Millis now, Millis dayStart, Millis dayEnd);

}  // namespace norvanta::server
