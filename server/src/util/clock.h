#pragma once
// Time for the server's rules: Unix milliseconds from an injectable source, so tests and the
// demo can fix "now".
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::server {

using Millis = int64_t;

class Clock {
 public:
  using Source = std::function<Millis()>;
  Clock() : source_(systemNow) {}
  explicit Clock(Source source) : source_(std::move(source)) {}

  Millis now() const { return source_(); }

  static Millis systemNow();
  // A clock that starts at `fixed` and then runs with the real clock.
  static Clock startingAt(Millis fixed);

 private:
  Source source_;
};

// ISO-8601 in UTC with milliseconds: 2026-12-13T01:30:00.000Z.
std::string isoUtc(Millis at);
// HTTP's date form: Sun, 13 Dec 2026 01:30:00 GMT.
std::string httpDate(Millis at);
// Parses 2026-12-13T08:30:00+07:00, ...Z, with optional fractional seconds.
std::optional<Millis> parseIso(std::string_view text);

// The offset of a school time zone from UTC. The schools this server knows are in zones
// without daylight saving time.
std::optional<std::chrono::minutes> fixedZoneOffset(std::string_view zone);

}  // namespace norvanta::server
