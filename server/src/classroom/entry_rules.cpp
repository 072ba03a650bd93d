#include "classroom/entry_rules.h"

namespace norvanta::server {

EntryDecision decideEntry(const EntryFacts& f) {
  if (!f.member) return {EntryWay::Refused, "ROOM_FORBIDDEN", {}};
  if (f.sessionState != "OPEN") return {EntryWay::Refused, f.sessionState, {}};
  if (f.removed) return {EntryWay::Refused, "REMOVED", {}};
  // A teacher's own word lets the student in even into a locked room: a re-admission, or an
  // admission from the lobby on the device that asked, while it lasts.
  if (f.readmitted) return {EntryWay::InRoom, "READMITTED", {}};
  if (f.admission && f.admission->deviceId == f.deviceId && f.now - f.admission->admittedAt <= ADMISSION_GRANT_MS) {
    return {EntryWay::InRoom, "ADMITTED", f.admission->entryId};
  }
  // A student in class whose connection dropped comes back on the same device, locked or not.
  if (f.seat && f.seat->deviceId == f.deviceId) {
    if (!f.seat->leftAt) return {EntryWay::InRoom, "IN_ROOM", {}};
    if (f.now - *f.seat->leftAt <= REJOIN_WINDOW_MS) return {EntryWay::InRoom, "REJOIN", {}};
  }
  if (f.roomLocked) return {EntryWay::Refused, "ROOM_LOCKED", {}};
  if (f.seat && !f.seat->leftAt) return {EntryWay::Waiting, "OTHER_DEVICE", {}};
  return {EntryWay::Waiting, f.seat ? "REJOIN" : "FIRST", {}};
}

}  // namespace norvanta::server
