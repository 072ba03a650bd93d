#pragma once
// When a class can be entered, and how a lesson stands, from its times and the server's clock.
#include <optional>
#include <string>

#include "util/clock.h"

namespace norvanta::server {

inline constexpr Millis kOpensBeforeStartMs = 15 * 60 * 1000;
inline constexpr Millis kClosesAfterEndMs = 30 * 60 * 1000;

struct LessonTimes {
  Millis startsAt;
  Millis endsAt;
  std::optional<Millis> endedAt;  // the teacher ended the session early
};

// OPEN from 15 minutes before the start until 30 minutes after the end (or until ended);
// NOT_YET before; ENDED after.
std::string entryStateOf(const LessonTimes& lesson, Millis now);
// UPCOMING before the start, ONGOING until the end, DONE after (or once ended).
std::string lessonStatusOf(const LessonTimes& lesson, Millis now);
Millis opensAtOf(const LessonTimes& lesson);
// When the class session closed: when the teacher ended it, else 30 minutes after its end;
// nullopt while that has not come yet.
std::optional<Millis> closedAtOf(const LessonTimes& lesson, Millis now);

// Calendar helpers in a school zone with a fixed offset.
struct SchoolDay {
  std::string date;  // YYYY-MM-DD
  Millis start;      // its midnight as an instant
  Millis end;        // the next midnight
};
SchoolDay schoolDayOf(Millis at, int offsetMinutes);
std::optional<SchoolDay> schoolDayFromDate(const std::string& date, int offsetMinutes);
std::string schoolClockText(Millis at, int offsetMinutes);  // HH:MM

}  // namespace norvanta::server
