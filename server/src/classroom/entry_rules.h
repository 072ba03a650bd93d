#pragma once
// Whether a student may come into a class session now, and how: straight into the room, to the
// lobby to wait for a teacher, or not at all (with the reason the student app shows). Pure: the
// facts are read beforehand in one go.
#include <optional>
#include <string>

#include "util/clock.h"

namespace norvanta::server {

// How long an admission waits for the student to come in before it lapses.
inline constexpr Millis ADMISSION_GRANT_MS = 2 * 60 * 1000;
// A student who left the room (a dropped connection) comes back without waiting this long after.
inline constexpr Millis REJOIN_WINDOW_MS = 60 * 1000;

// The student's place in the room of the session, when they have been in it.
struct SeatFacts {
  std::string deviceId;
  std::optional<Millis> leftAt;  // none: in the room now
};

// The student's newest lobby entry that a teacher admitted.
struct AdmissionFacts {
  std::string entryId;
  std::string deviceId;
  Millis admittedAt;
};

struct EntryFacts {
  bool member = false;          // a student of the session's class
  std::string sessionState;     // OPEN, NOT_YET or ENDED
  bool removed = false;         // removed by a teacher and not re-admitted
  bool readmitted = false;      // re-admitted and not come in since
  bool roomLocked = false;
  std::optional<SeatFacts> seat;
  std::optional<AdmissionFacts> admission;
  std::string deviceId;         // the device asking
  Millis now = 0;
};

enum class EntryWay { Refused, InRoom, Waiting };

struct EntryDecision {
  EntryWay way;
  // Refused: ROOM_FORBIDDEN, NOT_YET, ENDED, REMOVED or ROOM_LOCKED. InRoom: ADMITTED,
  // READMITTED, REJOIN (back within the window) or IN_ROOM (already in, same device). Waiting:
  // the lobby reason FIRST, REJOIN or OTHER_DEVICE.
  std::string reason;
  std::string entryId;  // InRoom by an admission: the entry it uses
};

EntryDecision decideEntry(const EntryFacts& facts);

}  // namespace norvanta::server
