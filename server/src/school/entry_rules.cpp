/*
 * Derives a lesson's entry state and status from its times and a clock reading. It also turns
 * instants into school-local dates and HH:MM text for a zone with a fixed minute offset. A
 * teacher's early end overrides the scheduled end in both closedAtOf and lessonStatusOf.
 */
#include "school/entry_rules.h"

#include <chrono>
#include <cstdio>

namespace norvanta::server {

namespace {
constexpr Millis kDayMs = 24LL * 3600 * 1000;

// Rounds toward minus infinity: floorDiv(-1, kDayMs) is -1, where plain / gives 0.
Millis floorDiv(Millis a, Millis b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

Millis opensAtOf(const LessonTimes& lesson) { return lesson.startsAt - kOpensBeforeStartMs; }

std::optional<Millis> closedAtOf(const LessonTimes& lesson, Millis now) {
  // An endedAt still ahead of now does not count yet; the scheduled close then applies.
  if (lesson.endedAt && now >= *lesson.endedAt) return *lesson.endedAt;
  const Millis closes = lesson.endsAt + kClosesAfterEndMs;
  if (now >= closes) return closes;
  return std::nullopt;
}

std::string entryStateOf(const LessonTimes& lesson, Millis now) {
  if (closedAtOf(lesson, now)) return "ENDED";
  if (now < opensAtOf(lesson)) return "NOT_YET";
  return "OPEN";
}

std::string lessonStatusOf(const LessonTimes& lesson, Millis now) {
  if (lesson.endedAt && now >= *lesson.endedAt) return "DONE";
  if (now < lesson.startsAt) return "UPCOMING";
  if (now < lesson.endsAt) return "ONGOING";
  return "DONE";
}

SchoolDay schoolDayOf(Millis at, int offsetMinutes) {
  const Millis offset = static_cast<Millis>(offsetMinutes) * 60'000;
  // E.g. offset 60 and 23:30 UTC on day 0 gives local 00:30 on day 1, so dayIndex is 1 and start
  // is one day minus an hour.
  const Millis dayIndex = floorDiv(at + offset, kDayMs);
  const auto ymd = std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{dayIndex}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  const Millis start = dayIndex * kDayMs - offset;
  return {buf, start, start + kDayMs};
}

std::optional<SchoolDay> schoolDayFromDate(const std::string& date, int offsetMinutes) {
  // The date parses to UTC midnight. Subtracting the offset gives local midnight, which
  // schoolDayOf maps back to the same date.
  const auto midnight = parseIso(date + "T00:00:00Z");
  if (date.size() != 10 || !midnight) return std::nullopt;
  return schoolDayOf(*midnight - static_cast<Millis>(offsetMinutes) * 60'000, offsetMinutes);
}

std::string schoolClockText(Millis at, int offsetMinutes) {
  const Millis local = at + static_cast<Millis>(offsetMinutes) * 60'000;
  const Millis minutes = floorDiv(local, 60'000) % (24 * 60);
  // The % can still be negative before 1970, hence the second wrap. E.g. one minute before the
  // epoch gives -1, then 1439, so 23:59.
  const Millis m = (minutes + 24 * 60) % (24 * 60);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(m / 60), static_cast<int>(m % 60));
  return buf;
}

}  // namespace norvanta::server
