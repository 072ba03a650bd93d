/*
 * Converts Unix milliseconds to text and back, and maps school zone names to fixed offsets. Clock
 * calls its source on every now(); startingAt builds a source that adds real elapsed time to a
 * fixed start. isoUtc and httpDate floor to whole seconds before gmtime_r, and parseIso reads ISO
 * text with a Z or numeric offset back to milliseconds.
 */
#include "util/clock.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

namespace norvanta::server {

Millis Clock::systemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The real clock is read once here, and each later now() adds the real time passed since then to
// `fixed`: with fixed 1000 and 250 ms gone by, now() gives 1250.
Clock Clock::startingAt(Millis fixed) {
  const Millis started = systemNow();
  return Clock([fixed, started] { return fixed + (systemNow() - started); });
}

std::string isoUtc(Millis at) {
  // Floors toward minus infinity, where plain division would truncate toward zero: at -1 gives
  // seconds -1 and millis 999, the last millisecond before the epoch.
  const std::time_t seconds = static_cast<std::time_t>(at >= 0 ? at / 1000 : (at - 999) / 1000);
  const int millis = static_cast<int>(at - static_cast<Millis>(seconds) * 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];  // room for any int the format could be given
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

std::string httpDate(Millis at) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = static_cast<std::time_t>(at >= 0 ? at / 1000 : (at - 999) / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {
// Reads exactly n decimal digits starting at `at`; false if the text is too short or any of them
// is not a digit.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<Millis> parseIso(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  size_t at = 19;
  int millis = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    // The first fraction digit counts hundreds of milliseconds; past the third, scale is 0, so
    // further digits are read but dropped: .1234 gives 123.
    int scale = 100;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      millis += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
  }
  int offsetMinutes = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om)) return std::nullopt;
    // The offset is subtracted below to reach UTC: 08:30 at +07:00 gives offsetMinutes 420 and
    // 01:30 UTC.
    offsetMinutes = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Trailing text is rejected; a second of 60 passes and the sum below carries it into the next
  // minute.
  if (at != s.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const auto date = std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                                std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days past the month's end, such as the 30th of February, that the range check lets
  // through.
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
  return ((static_cast<Millis>(days) * 86400 + hour * 3600 + minute * 60 + second) - offsetMinutes * 60) * 1000 + millis;
}

// Exact, case-sensitive match against a fixed table; any other name gives nullopt.
std::optional<std::chrono::minutes> fixedZoneOffset(std::string_view zone) {
  static constexpr std::array<std::pair<std::string_view, int>, 3> kZones = {{
      {"Asia/Ho_Chi_Minh", 7 * 60},
      {"Asia/Bangkok", 7 * 60},
      {"UTC", 0},
  }};
  for (const auto& [name, minutes] : kZones) {
    if (name == zone) return std::chrono::minutes(minutes);
  }
  return std::nullopt;
}

}  // namespace norvanta::server
