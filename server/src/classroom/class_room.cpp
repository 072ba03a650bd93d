/*
 * Runs a class session's room: student entry through the lobby, leaving, hands, reactions, removal
 * and re-admission, the room lock, speaking turns, staff attendance, and ending sessions either by
 * staff or by time. Most public calls open a transaction, check the caller with refuseUnlessInRoom
 * or refuseUnlessStaff, write their rows, send notices through the notify callback, and commit.
 * The left-room, removed and ended callbacks are handed to afterCommit rather than called in
 * place. endSession closes everything a session holds. Host control is kept only in memory, in a
 * map guarded by its own mutex.
 */
#include "classroom/class_room.h"

#include <algorithm>

#include "auth/watch_rights.h"
#include "school/entry_rules.h"
#include "util/random_ids.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

// What entry and staff checks need of a lesson: its class, reached through the subject; its entry
// state at a given time; and whether the room is locked.
struct SessionFacts {
  std::string classId;
  std::string state;  // OPEN, NOT_YET, ENDED
  bool roomLocked = false;
};

std::optional<SessionFacts> sessionFactsOf(const Database& db, const std::string& sessionId, Millis now) {
  auto row = db.prepare(
      "SELECT l.starts_at, l.ends_at, l.ended_at, l.room_locked, su.class_id FROM lessons l "
      "JOIN subjects su ON su.id = l.subject_id WHERE l.id = ?1");
  row.bind(1, sessionId);
  if (!row.step()) return std::nullopt;
  // ended_at may be null. entryStateOf turns the start, end and ended times into a state at `now`.
  const LessonTimes times{row.integer(0), row.integer(1), row.optionalInteger(2)};
  return SessionFacts{row.text(4), entryStateOf(times, now), row.integer(3) != 0};
}

// Needs both a student row in the class and an account of kind STUDENT. An account of another kind
// listed in students does not count.
bool isStudentOfClass(const Database& db, const std::string& accountId, const std::string& classId) {
  auto row = db.prepare(
      "SELECT 1 FROM students st JOIN accounts a ON a.id = st.account_id "
      "WHERE st.account_id = ?1 AND st.class_id = ?2 AND a.kind = 'STUDENT'");
  row.bindAll({accountId, classId});
  return row.step();
}

struct RemovalFacts {
  std::string id;
  bool readmitted = false;
  bool readmitUsed = false;
};

// The newest removal of a student from a session.
std::optional<RemovalFacts> latestRemoval(const Database& db, const std::string& sessionId, const std::string& accountId) {
  auto row = db.prepare(
      "SELECT id, readmitted_at, readmit_used_at FROM session_removals WHERE session_id = ?1 AND account_id = ?2 "
      "ORDER BY removed_at DESC, id DESC LIMIT 1");
  row.bindAll({sessionId, accountId});
  if (!row.step()) return std::nullopt;
  // A removal counts as readmitted once readmitted_at is set, and the readmission counts as used
  // once readmit_used_at is set.
  return RemovalFacts{row.text(0), !row.isNull(1), !row.isNull(2)};
}

std::optional<SeatFacts> seatOf(const Database& db, const std::string& sessionId, const std::string& accountId) {
  // There is one seat row per student and session; the upsert in enter relies on that key. A null
  // leftAt means the student is still in the room.
  auto row = db.prepare("SELECT device_id, left_at FROM session_seats WHERE session_id = ?1 AND account_id = ?2");
  row.bindAll({sessionId, accountId});
  if (!row.step()) return std::nullopt;
  return SeatFacts{row.text(0), row.optionalInteger(1)};
}

}  // namespace

// Checked in order. A missing session, or an account that is not a student of its class, is
// NotStudent. A newest removal that is not readmitted is Removed. Otherwise the student is InRoom
// only with a seat that has not been left. A readmitted student with no open seat is Out.
StudentStanding studentStandingOf(const Database& db, const std::string& accountId, const std::string& sessionId) {
  auto row = db.prepare("SELECT su.class_id FROM lessons l JOIN subjects su ON su.id = l.subject_id WHERE l.id = ?1");
  row.bind(1, sessionId);
  if (!row.step() || !isStudentOfClass(db, accountId, row.text(0))) return StudentStanding::NotStudent;
  const auto removal = latestRemoval(db, sessionId, accountId);
  if (removal && !removal->readmitted) return StudentStanding::Removed;
  const auto seat = seatOf(db, sessionId, accountId);
  return seat && !seat->leftAt ? StudentStanding::InRoom : StudentStanding::Out;
}

void ClassRoom::notify(const std::string& sessionId, json message, std::vector<std::string> accounts,
                       std::string deviceId) {
  // Does nothing when no notify callback is set.
  if (notify_) notify_(sessionId, std::move(message), std::move(accounts), std::move(deviceId));
}

void ClassRoom::deviceSuperseded(const std::string& sessionId, const std::string& accountId,
                                 const std::string& leftDeviceId, const std::string& newDeviceLabel) {
  // Sent only to that account on the device it left, naming the device that took over.
  notify(sessionId, {{"type", "device.superseded"}, {"device_label", newDeviceLabel}}, {accountId}, leftDeviceId);
}

void ClassRoom::leftRoom(const std::string& sessionId, const std::string& accountId) {
  if (!leftRoom_) return;
  // The callback and ids are captured by value, so they outlive this call until afterCommit runs
  // them.
  db_.afterCommit([leftRoom = leftRoom_, sessionId, accountId] { leftRoom(sessionId, accountId); });
}

EntryFacts ClassRoom::entryFacts(const SessionInfo& login, const std::string& sessionId, Millis now) const {
  EntryFacts facts;
  facts.deviceId = login.deviceId;
  facts.now = now;
  // With an unknown session, or a join-link login for another session, the facts come back with
  // only device and time set.
  const auto session = sessionFactsOf(db_, sessionId, now);
  // A join link's login reaches only its own class session.
  if (!session || (login.classSessionId && *login.classSessionId != sessionId)) return facts;
  facts.member = isStudentOfClass(db_, login.accountId, session->classId);
  facts.sessionState = session->state;
  facts.roomLocked = session->roomLocked;
  if (const auto removal = latestRemoval(db_, sessionId, login.accountId)) {
    // Only the newest removal matters. removed holds while it is not readmitted. readmitted holds
    // only while that readmission is unused, and enter marks it used.
    facts.removed = !removal->readmitted;
    facts.readmitted = removal->readmitted && !removal->readmitUsed;
  }
  facts.seat = seatOf(db_, sessionId, login.accountId);
  // The newest ADMITTED lobby row, with its device and admission time.
  auto admission = db_.prepare(
      "SELECT id, device_id, admitted_at FROM lobby_entries WHERE session_id = ?1 AND account_id = ?2 "
      "AND status = 'ADMITTED' ORDER BY admitted_at DESC LIMIT 1");
  admission.bindAll({sessionId, login.accountId});
  if (admission.step()) facts.admission = AdmissionFacts{admission.text(0), admission.text(1), admission.integer(2)};
  return facts;
}

RoomResult<StudentEntry> ClassRoom::enter(const SessionInfo& login, const std::string& sessionId) {
  const Millis now = clock_.now();
  // One transaction covers the facts read and every write, so the decision and the rows it changes
  // agree.
  Database::Transaction tx(db_);
  const EntryFacts facts = entryFacts(login, sessionId, now);
  const EntryDecision decision = decideEntry(facts);
  // A refusal returns before any write.
  if (decision.way == EntryWay::Refused) return RoomRefusal{decision.reason};

  // Admissions that were not taken up in time lapse.
  db_.prepare("UPDATE lobby_entries SET status = 'EXPIRED' WHERE session_id = ?1 AND account_id = ?2 "
              "AND status = 'ADMITTED' AND admitted_at < ?3")
      .bindAll({sessionId, login.accountId, now - ADMISSION_GRANT_MS})
      .run();

  if (decision.way == EntryWay::InRoom) {
    // wasIn means already seated, not left, and on this same device; only then is roster.changed
    // skipped. Entering from a second device moves the seat and does notify.
    const bool wasIn = facts.seat && !facts.seat->leftAt && facts.seat->deviceId == login.deviceId;
    // Re-entering while the seat is open keeps the first joined_at and only moves the device. A
    // seat that was left gets a fresh joined_at. Example: joined at 1000, left at 2000, re-entered
    // at 3000 gives joined_at 3000 and left_at null.
    db_.prepare("INSERT INTO session_seats (session_id, account_id, device_id, joined_at) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT (session_id, account_id) DO UPDATE SET device_id = excluded.device_id, "
                "joined_at = CASE WHEN left_at IS NULL THEN joined_at ELSE excluded.joined_at END, left_at = NULL")
        .bindAll({sessionId, login.accountId, login.deviceId, now})
        .run();
    // The admitted lobby row that let the student in becomes USED, so it no longer reads as
    // ADMITTED.
    if (decision.reason == "ADMITTED") {
      db_.prepare("UPDATE lobby_entries SET status = 'USED' WHERE id = ?1").bind(1, decision.entryId).run();
    }
    // Touches only a readmission not yet used, matching the readmitted flag that entryFacts
    // derived.
    if (decision.reason == "READMITTED") {
      db_.prepare("UPDATE session_removals SET readmit_used_at = ?1 WHERE session_id = ?2 AND account_id = ?3 "
                  "AND readmitted_at IS NOT NULL AND readmit_used_at IS NULL")
          .bindAll({now, sessionId, login.accountId})
          .run();
    }
    // Earlier requests of this student no longer wait.
    db_.prepare("UPDATE lobby_entries SET status = 'LEFT', left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 "
                "AND status = 'WAITING'")
        .bindAll({now, sessionId, login.accountId})
        .run();
    // changes() reports only the latest statement, here the WAITING update. So lobby.changed is
    // sent only when a waiting request was closed by this entry.
    const bool lobbyChanged = db_.changes() > 0;
    if (!wasIn) notify(sessionId, {{"type", "roster.changed"}});
    if (lobbyChanged) notify(sessionId, {{"type", "lobby.changed"}});
    tx.commit();
    return StudentEntry{"IN_ROOM", decision.reason, decision.entryId};
  }

  // Waiting: one lobby row per student, kept while it waits (a second request from another
  // device takes it over). The row names the device for the teacher.
  auto device = db_.prepare("SELECT label FROM devices WHERE id = ?1");
  device.bind(1, login.deviceId);
  // The label is empty when the device has no row.
  const std::string deviceLabel = device.step() ? device.text(0) : std::string();
  auto waiting = db_.prepare(
      "SELECT id FROM lobby_entries WHERE session_id = ?1 AND account_id = ?2 AND status = 'WAITING' "
      "ORDER BY requested_at DESC LIMIT 1");
  waiting.bindAll({sessionId, login.accountId});
  std::string entryId;
  // An existing waiting row is reused. Its device, label and reason move to this request, while
  // its requested_at stays as it was.
  if (waiting.step()) {
    entryId = waiting.text(0);
    db_.prepare("UPDATE lobby_entries SET device_id = ?1, device_label = ?2, reason = ?3 WHERE id = ?4")
        .bindAll({login.deviceId, deviceLabel, decision.reason, entryId})
        .run();
  } else {
    entryId = newUuidV7(now);
    db_.prepare("INSERT INTO lobby_entries (id, session_id, account_id, device_id, device_label, reason, status, "
                "requested_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'WAITING', ?7)")
        .bindAll({entryId, sessionId, login.accountId, login.deviceId, deviceLabel, decision.reason, now})
        .run();
  }
  notify(sessionId, {{"type", "lobby.changed"}});
  tx.commit();
  return StudentEntry{"WAITING", decision.reason, entryId};
}

RoomResult<bool> ClassRoom::leave(const SessionInfo& login, const std::string& sessionId) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  // Any student of the class may leave, including a removed or waiting one. Each step below
  // changes nothing when there is nothing of that kind to close.
  if (studentStandingOf(db_, login.accountId, sessionId) == StudentStanding::NotStudent) {
    return RoomRefusal{"ROOM_FORBIDDEN"};
  }
  db_.prepare("UPDATE session_seats SET left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 AND left_at IS NULL")
      .bindAll({now, sessionId, login.accountId})
      .run();
  // left, stoppedWaiting and handDown are each read straight after their own statement, because
  // changes() reports only the latest one.
  const bool left = db_.changes() > 0;
  db_.prepare("UPDATE lobby_entries SET status = 'LEFT', left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 "
              "AND status IN ('WAITING', 'ADMITTED')")
      .bindAll({now, sessionId, login.accountId})
      .run();
  const bool stoppedWaiting = db_.changes() > 0;
  db_.prepare("DELETE FROM raised_hands WHERE session_id = ?1 AND account_id = ?2").bindAll({sessionId, login.accountId}).run();
  const bool handDown = db_.changes() > 0;
  if (left) {
    notify(sessionId, {{"type", "roster.changed"}});
    // The left-room callback is queued only when an open seat was actually closed.
    leftRoom(sessionId, login.accountId);
  }
  if (stoppedWaiting) notify(sessionId, {{"type", "lobby.changed"}});
  if (handDown) notify(sessionId, {{"type", "hands.changed"}});
  tx.commit();
  return true;
}

std::optional<RoomRefusal> ClassRoom::refuseUnlessInRoom(const SessionInfo& login, const std::string& sessionId) const {
  // A join-link login for another session is refused before any lookup.
  if (login.classSessionId && *login.classSessionId != sessionId) return RoomRefusal{"ROOM_FORBIDDEN"};
  switch (studentStandingOf(db_, login.accountId, sessionId)) {
    case StudentStanding::NotStudent: return RoomRefusal{"ROOM_FORBIDDEN"};
    case StudentStanding::Removed: return RoomRefusal{"REMOVED"};
    case StudentStanding::Out: return RoomRefusal{"NOT_IN_ROOM"};
    case StudentStanding::InRoom: break;
  }
  const auto session = sessionFactsOf(db_, sessionId, clock_.now());
  // A session that is not open refuses with its state as the code. A lesson that no longer exists
  // refuses with ROOM_FORBIDDEN.
  if (!session || session->state != "OPEN") return RoomRefusal{session ? session->state : "ROOM_FORBIDDEN"};
  return std::nullopt;
}

RoomResult<bool> ClassRoom::raiseHand(const SessionInfo& login, const std::string& sessionId,
                                      const std::optional<HandPin>& pin) {
  Database::Transaction tx(db_);
  // The standing check runs inside the transaction, so it and the write below see the same rows.
  if (auto refusal = refuseUnlessInRoom(login, sessionId)) return *refusal;
  // Raising again keeps the place in the queue and moves the pin.
  db_.prepare("INSERT INTO raised_hands (session_id, account_id, raised_at, pin_board_id, pin_page_id, pin_x, pin_y) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (session_id, account_id) DO UPDATE SET "
              "pin_board_id = excluded.pin_board_id, pin_page_id = excluded.pin_page_id, pin_x = excluded.pin_x, "
              "pin_y = excluded.pin_y")
      .bindAll({sessionId, login.accountId, clock_.now(), pin ? SqlValue(pin->boardId) : SqlValue(nullptr),
                pin ? SqlValue(pin->pageId) : SqlValue(nullptr), pin ? SqlValue(pin->x) : SqlValue(nullptr),
                pin ? SqlValue(pin->y) : SqlValue(nullptr)})
      .run();
  notify(sessionId, {{"type", "hands.changed"}});
  tx.commit();
  return true;
}

RoomResult<bool> ClassRoom::lowerHand(const SessionInfo& login, const std::string& sessionId) {
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessInRoom(login, sessionId)) return *refusal;
  db_.prepare("DELETE FROM raised_hands WHERE session_id = ?1 AND account_id = ?2").bindAll({sessionId, login.accountId}).run();
  // hands.changed is sent only when a hand was actually raised.
  if (db_.changes() > 0) notify(sessionId, {{"type", "hands.changed"}});
  tx.commit();
  return true;
}

RoomResult<bool> ClassRoom::react(const SessionInfo& login, const std::string& sessionId, const std::string& emoji) {
  // The reaction is checked first, so an unknown one is refused even for someone who is not in the
  // room.
  if (std::find(kReactions.begin(), kReactions.end(), emoji) == kReactions.end()) return RoomRefusal{"UNKNOWN_REACTION"};
  // No transaction is opened: this only reads, and nothing is written.
  if (auto refusal = refuseUnlessInRoom(login, sessionId)) return *refusal;
  // Not stored: it floats over the class and is gone.
  notify(sessionId, {{"type", "reaction"}, {"from_account_id", login.accountId}, {"emoji", emoji}});
  return true;
}

std::optional<RoomRefusal> ClassRoom::refuseUnlessStaff(const SessionInfo& staff, const std::string& sessionId) const {
  // Staff of the session as watchRoleOf judges it. A missing lesson also answers NOT_STAFF.
  if (!watchRoleOf(db_, staff, sessionId)) return RoomRefusal{"NOT_STAFF"};
  const auto session = sessionFactsOf(db_, sessionId, clock_.now());
  if (!session) return RoomRefusal{"NOT_STAFF"};
  if (session->state != "OPEN") return RoomRefusal{session->state};  // NOT_YET or ENDED
  return std::nullopt;
}

RoomResult<bool> ClassRoom::admit(const SessionInfo& staff, const std::string& sessionId,
                                  const std::vector<std::string>& entryIds) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  bool any = false;
  for (const auto& entryId : entryIds) {
    // Only rows still waiting: an id admitted twice, left or unknown changes nothing.
    auto row = db_.prepare("SELECT account_id, device_id FROM lobby_entries WHERE id = ?1 AND session_id = ?2 "
                           "AND status = 'WAITING'");
    row.bindAll({entryId, sessionId});
    if (!row.step()) continue;
    const std::string accountId = row.text(0);
    const std::string deviceId = row.text(1);
    db_.prepare("UPDATE lobby_entries SET status = 'ADMITTED', admitted_at = ?1 WHERE id = ?2").bindAll({now, entryId}).run();
    // Each admitted student is told on the device that asked. One lobby.changed follows if any row
    // moved.
    notify(sessionId, {{"type", "admitted"}, {"entry_id", entryId}}, {accountId}, deviceId);
    any = true;
  }
  if (any) notify(sessionId, {{"type", "lobby.changed"}});
  tx.commit();
  return true;
}

RoomResult<std::string> ClassRoom::remove(const SessionInfo& staff, const std::string& sessionId,
                                          const std::string& accountId) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  const StudentStanding standing = studentStandingOf(db_, accountId, sessionId);
  if (standing == StudentStanding::NotStudent) return RoomRefusal{"NOT_A_STUDENT"};
  // Removing a removed student again answers the same removal.
  if (standing == StudentStanding::Removed) return latestRemoval(db_, sessionId, accountId)->id;
  const std::string removalId = newUuidV7(now);
  db_.prepare("INSERT INTO session_removals (id, session_id, account_id, removed_by, removed_at) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bindAll({removalId, sessionId, accountId, staff.accountId, now})
      .run();
  // The seat, any open lobby row and a raised hand all close with the removal, in the same
  // transaction.
  db_.prepare("UPDATE session_seats SET left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 AND left_at IS NULL")
      .bindAll({now, sessionId, accountId})
      .run();
  db_.prepare("UPDATE lobby_entries SET status = 'LEFT', left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 "
              "AND status IN ('WAITING', 'ADMITTED')")
      .bindAll({now, sessionId, accountId})
      .run();
  const bool lobbyChanged = db_.changes() > 0;
  db_.prepare("DELETE FROM raised_hands WHERE session_id = ?1 AND account_id = ?2").bindAll({sessionId, accountId}).run();
  const bool handDown = db_.changes() > 0;
  // The removed student is told with the removal id. The left-room and removed callbacks are
  // queued for after commit even when the student had no open seat, and roster.changed is always
  // sent.
  notify(sessionId, {{"type", "participant.removed"}, {"removal_id", removalId}}, {accountId});
  leftRoom(sessionId, accountId);
  if (removed_) db_.afterCommit([removed = removed_, sessionId, accountId] { removed(sessionId, accountId); });
  notify(sessionId, {{"type", "roster.changed"}});
  if (lobbyChanged) notify(sessionId, {{"type", "lobby.changed"}});
  if (handDown) notify(sessionId, {{"type", "hands.changed"}});
  tx.commit();
  return removalId;
}

RoomResult<std::string> ClassRoom::readmit(const SessionInfo& staff, const std::string& sessionId,
                                           const std::string& accountId) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  const auto removal = latestRemoval(db_, sessionId, accountId);
  if (!removal) return RoomRefusal{"NOT_REMOVED"};
  if (removal->readmitted) return removal->id;  // already re-admitted: the same answer
  // Only readmitted_at is set. The student is not seated here and must enter again, which marks
  // the readmission used.
  db_.prepare("UPDATE session_removals SET readmitted_at = ?1 WHERE id = ?2").bindAll({now, removal->id}).run();
  notify(sessionId, {{"type", "participant.readmitted"}, {"removal_id", removal->id}}, {accountId});
  notify(sessionId, {{"type", "roster.changed"}});
  tx.commit();
  return removal->id;
}

RoomResult<bool> ClassRoom::setRoomLock(const SessionInfo& staff, const std::string& sessionId, bool locked) {
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  // The `room_locked <> ?1` test turns a repeat of the current value into no change, so
  // room.lock.changed is sent only on a real change. ?1 is bound once and used twice.
  db_.prepare("UPDATE lessons SET room_locked = ?1 WHERE id = ?2 AND room_locked <> ?1")
      .bindAll({int64_t{locked}, sessionId})
      .run();
  if (db_.changes() > 0) notify(sessionId, {{"type", "room.lock.changed"}, {"locked", locked}});
  tx.commit();
  return true;
}

std::optional<SpeakTurn> ClassRoom::turnOf(const std::string& sessionId, const std::string& turnId) const {
  auto row = db_.prepare(
      "SELECT id, account_id, status, COALESCE(fail_reason, ''), invited_at FROM speak_turns WHERE id = ?1 AND session_id = ?2");
  row.bindAll({turnId, sessionId});
  if (!row.step()) return std::nullopt;
  return SpeakTurn{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4)};
}

void ClassRoom::endTurn(const std::string& sessionId, const SpeakTurn& turn, const std::string& by) {
  db_.prepare("UPDATE speak_turns SET status = 'ENDED', ended_at = ?1 WHERE id = ?2").bindAll({clock_.now(), turn.id}).run();
  // The device is read back from the row because SpeakTurn does not carry it. The ended notice
  // goes to the student on that device.
  auto device = db_.prepare("SELECT device_id FROM speak_turns WHERE id = ?1");
  device.bind(1, turn.id);
  device.step();
  notify(sessionId, {{"type", "speak.ended"}, {"turn_id", turn.id}, {"from_account_id", by}}, {turn.accountId}, device.text(0));
}

RoomResult<SpeakTurn> ClassRoom::inviteToSpeak(const SessionInfo& staff, const std::string& sessionId,
                                               const std::string& accountId) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  switch (studentStandingOf(db_, accountId, sessionId)) {
    case StudentStanding::NotStudent: return RoomRefusal{"NOT_A_STUDENT"};
    case StudentStanding::Removed: return RoomRefusal{"REMOVED"};
    case StudentStanding::Out: return RoomRefusal{"NOT_IN_ROOM"};
    case StudentStanding::InRoom: break;
  }
  // Every turn not ENDED counts as open, whether still INVITING or already answered.
  auto open = db_.prepare("SELECT id FROM speak_turns WHERE session_id = ?1 AND status <> 'ENDED'");
  open.bind(1, sessionId);
  std::vector<SpeakTurn> openTurns;
  while (open.step()) openTurns.push_back(*turnOf(sessionId, open.text(0)));
  // Inviting a student who already holds an open turn returns that turn and writes nothing.
  // Otherwise every other open turn ends first, so the new turn is the only one this call leaves
  // open.
  for (const auto& turn : openTurns) {
    if (turn.accountId == accountId) return turn;
  }
  for (const auto& turn : openTurns) endTurn(sessionId, turn, staff.accountId);

  // The turn goes to the device the student is in the room with; the hand comes down.
  const auto seat = seatOf(db_, sessionId, accountId);
  const SpeakTurn turn{newUuidV7(now), accountId, "INVITING", "", now};
  db_.prepare("INSERT INTO speak_turns (id, session_id, account_id, device_id, invited_by, status, invited_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, 'INVITING', ?6)")
      .bindAll({turn.id, sessionId, accountId, seat->deviceId, staff.accountId, now})
      .run();
  db_.prepare("DELETE FROM raised_hands WHERE session_id = ?1 AND account_id = ?2").bindAll({sessionId, accountId}).run();
  const bool handDown = db_.changes() > 0;
  notify(sessionId, {{"type", "speak.invited"}, {"turn_id", turn.id}, {"from_account_id", staff.accountId}}, {accountId},
         seat->deviceId);
  notify(sessionId, {{"type", "speak.changed"}});
  if (handDown) notify(sessionId, {{"type", "hands.changed"}});
  tx.commit();
  return turn;
}

RoomResult<SpeakTurn> ClassRoom::endSpeakTurn(const SessionInfo& staff, const std::string& sessionId,
                                              const std::string& turnId) {
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  auto turn = turnOf(sessionId, turnId);
  if (!turn) return RoomRefusal{"TURN_NOT_FOUND"};
  if (turn->status != "ENDED") {  // ending again changes nothing
    endTurn(sessionId, *turn, staff.accountId);
    notify(sessionId, {{"type", "speak.changed"}});
    turn->status = "ENDED";
  }
  tx.commit();
  return *turn;
}

RoomResult<SpeakTurn> ClassRoom::answerTurn(const SessionInfo& login, const std::string& sessionId,
                                            const std::string& turnId, const std::string& status,
                                            const std::string& failReason) {
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessInRoom(login, sessionId)) return *refusal;
  auto turn = turnOf(sessionId, turnId);
  // Only the invited student's own open turn; a turn that ended stays ended.
  if (!turn || turn->accountId != login.accountId) return RoomRefusal{"TURN_NOT_FOUND"};
  if (turn->status == "ENDED") return RoomRefusal{"TURN_ENDED"};
  const bool failed = status == "FAILED";
  // The status is stored as sent. fail_reason is kept only for FAILED and cleared for any other
  // status.
  db_.prepare("UPDATE speak_turns SET status = ?1, fail_reason = ?2 WHERE id = ?3")
      .bindAll({status, failed ? SqlValue(failReason) : SqlValue(nullptr), turnId})
      .run();
  turn->status = status;
  turn->failReason = failed ? failReason : "";
  notify(sessionId, {{"type", "speak.changed"}});
  tx.commit();
  return *turn;
}

RoomResult<bool> ClassRoom::staffEntered(const SessionInfo& staff, const std::string& sessionId) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  // role is present, because refuseUnlessStaff has just passed the same watchRoleOf check.
  const auto role = watchRoleOf(db_, staff, sessionId);
  auto open = db_.prepare("SELECT 1 FROM staff_attendance WHERE session_id = ?1 AND account_id = ?2 AND device_id = ?3 "
                          "AND left_at IS NULL");
  open.bindAll({sessionId, staff.accountId, staff.deviceId});
  // Entering again on the same device writes nothing and sends no notice.
  if (open.step()) return true;  // still in on this device: the same row
  // Only one device of a person is in the room.
  db_.prepare("UPDATE staff_attendance SET left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 AND left_at IS NULL")
      .bindAll({now, sessionId, staff.accountId})
      .run();
  // Lead staff are recorded as MAIN_TEACHER; any other role is recorded as ASSISTANT.
  db_.prepare("INSERT INTO staff_attendance (id, session_id, account_id, device_id, role, joined_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bindAll({newUuidV7(now), sessionId, staff.accountId, staff.deviceId,
                std::string(*role == WatchRole::Lead ? "MAIN_TEACHER" : "ASSISTANT"), now})
      .run();
  notify(sessionId, {{"type", "session.changed"}, {"parts", json::array({"session"})}});
  tx.commit();
  return true;
}

RoomResult<bool> ClassRoom::staffLeft(const SessionInfo& staff, const std::string& sessionId) {
  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  // Closes only this device's row, and notifies only if a row was open.
  db_.prepare("UPDATE staff_attendance SET left_at = ?1 WHERE session_id = ?2 AND account_id = ?3 AND device_id = ?4 "
              "AND left_at IS NULL")
      .bindAll({now, sessionId, staff.accountId, staff.deviceId})
      .run();
  if (db_.changes() > 0) notify(sessionId, {{"type", "session.changed"}, {"parts", json::array({"session"})}});
  tx.commit();
  return true;
}

RoomResult<bool> ClassRoom::end(const SessionInfo& staff, const std::string& sessionId) {
  Database::Transaction tx(db_);
  if (auto refusal = refuseUnlessStaff(staff, sessionId)) return *refusal;
  // endSession changes nothing for a session that has already ended, so ending it twice still
  // answers true.
  endSession(sessionId, "TEACHER", clock_.now());
  tx.commit();
  return true;
}

// Finds the sessions due to end and ends them all in one transaction, returning their ids.
std::vector<std::string> ClassRoom::endDue(Millis now) {
  struct Due {
    std::string id, reason;
    Millis at;
  };
  std::vector<Due> due;
  Database::Transaction tx(db_);
  // Sessions somebody entered that have not ended; a session nobody came to was never held.
  auto rows = db_.prepare(
      "SELECT l.id, l.starts_at, l.ends_at, EXISTS (SELECT 1 FROM lessons n WHERE n.subject_id = l.subject_id "
      "AND n.starts_at > l.starts_at AND n.starts_at - ?2 <= ?1 AND COALESCE(n.held, 1) <> 0) "
      "FROM lessons l WHERE l.ended_at IS NULL AND l.starts_at - ?2 <= ?1 AND COALESCE(l.held, 1) <> 0 AND "
      "(EXISTS (SELECT 1 FROM staff_attendance a WHERE a.session_id = l.id) OR "
      "EXISTS (SELECT 1 FROM session_seats t WHERE t.session_id = l.id) OR "
      "EXISTS (SELECT 1 FROM lobby_entries e WHERE e.session_id = l.id))");
  // ?1 is now and ?2 is kOpensBeforeStartMs. A lesson counts once its start minus that margin has
  // passed. The EXISTS column says whether a later lesson of the same subject has reached that
  // point too. A null held counts as held.
  rows.bindAll({now, kOpensBeforeStartMs});
  while (rows.step()) {
    // With ends_at E, the session closes at E plus kClosesAfterEndMs. At or past that point it
    // ends AUTO, stamped at the closing time rather than now. Before that, it ends NEXT_SESSION at
    // now, but only when the next lesson of its subject has already reached its opening point.
    const Millis closesAt = rows.integer(2) + kClosesAfterEndMs;
    if (now >= closesAt) {
      due.push_back({rows.text(0), "AUTO", closesAt});
    } else if (rows.integer(3) != 0) {
      due.push_back({rows.text(0), "NEXT_SESSION", now});
    }
  }
  // All rows are collected before any write, so endSession never updates lessons while the select
  // is still being stepped.
  std::vector<std::string> ended;
  for (const auto& session : due) {
    endSession(session.id, session.reason, session.at);
    ended.push_back(session.id);
  }
  tx.commit();
  return ended;
}

void ClassRoom::endSession(const std::string& sessionId, const std::string& reason, Millis at) {
  // The ended_at IS NULL guard lets a session end only once. A second call finds no change and
  // returns before closing or notifying anything.
  db_.prepare("UPDATE lessons SET ended_at = ?1, ended_reason = ?2 WHERE id = ?3 AND ended_at IS NULL")
      .bindAll({at, reason, sessionId})
      .run();
  if (db_.changes() == 0) return;
  // Everyone leaves: staff, students in the room, the lobby; hands come down, turns end.
  db_.prepare("UPDATE staff_attendance SET left_at = ?1 WHERE session_id = ?2 AND left_at IS NULL").bindAll({at, sessionId}).run();
  db_.prepare("UPDATE session_seats SET left_at = ?1 WHERE session_id = ?2 AND left_at IS NULL").bindAll({at, sessionId}).run();
  db_.prepare("UPDATE lobby_entries SET status = 'LEFT', left_at = ?1 WHERE session_id = ?2 AND status IN ('WAITING', 'ADMITTED')")
      .bindAll({at, sessionId})
      .run();
  db_.prepare("DELETE FROM raised_hands WHERE session_id = ?1").bind(1, sessionId).run();
  db_.prepare("UPDATE speak_turns SET status = 'ENDED', ended_at = ?1 WHERE session_id = ?2 AND status <> 'ENDED'")
      .bindAll({at, sessionId})
      .run();
  // Its boards become read-only (a lesson's preparation is not the class's).
  db_.prepare("UPDATE boards SET closed_at = ?1 WHERE session_id = ?2 AND closed_at IS NULL AND kind <> 'PREP'")
      .bindAll({at, sessionId})
      .run();
  // Join links of the session, and the sign-ins they opened, end with it.
  db_.prepare("UPDATE join_links SET revoked = 1 WHERE lesson_id = ?1 AND revoked = 0").bind(1, sessionId).run();
  // Uses clock_.now() rather than `at`, so sign-ins are revoked at the time this runs even when
  // endDue stamps the end earlier.
  db_.prepare("UPDATE sessions SET revoked_at = ?1, revoked_reason = 'SESSION_ENDED' WHERE class_session_id = ?2 "
              "AND revoked_at IS NULL")
      .bindAll({clock_.now(), sessionId})
      .run();
  // The session's record: the class's students and those who were in the room.
  db_.prepare(
         "INSERT INTO session_records (session_id, status, total_students, present, stars_total, roster_total) "
         "SELECT ?1, 'COMPLETED', COUNT(*), COUNT(*) FILTER (WHERE EXISTS (SELECT 1 FROM session_seats t "
         "WHERE t.session_id = ?1 AND t.account_id = st.account_id)), 0, COUNT(*) FROM lessons l "
         "JOIN subjects su ON su.id = l.subject_id JOIN students st ON st.class_id = su.class_id "
         "JOIN accounts a ON a.id = st.account_id AND a.kind = 'STUDENT' WHERE l.id = ?1 "
         "ON CONFLICT (session_id) DO NOTHING")
      .bind(1, sessionId)
      .run();
  notify(sessionId, {{"type", "session.ended"}, {"reason", reason}});
  // Queued only on the first end of a session, since a repeat returns at the guard above.
  if (ended_) db_.afterCommit([ended = ended_, sessionId] { ended(sessionId); });
}

// Tracks who controls a session, in memory only and under hostLock_. A non-empty id takes control
// and clears the last field. An empty id ends control, setting the time and the last field to now,
// but only if someone held it, so a repeated release keeps the first end time.
void ClassRoom::hostChanged(const std::string& sessionId, const std::string& controllerAccountId, Millis now) {
  std::lock_guard lock(hostLock_);
  // operator[] creates an empty entry for a session not seen before, even when nothing is then
  // set, and hostOf returns that entry afterwards.
  auto& host = hosts_[sessionId];
  if (!controllerAccountId.empty()) {
    host = HostState{controllerAccountId, now, std::nullopt};
  } else if (!host.controllerAccountId.empty()) {
    host = HostState{"", now, now};
  }
}

std::optional<ClassRoom::HostState> ClassRoom::hostOf(const std::string& sessionId) const {
  std::lock_guard lock(hostLock_);
  const auto it = hosts_.find(sessionId);
  if (it == hosts_.end()) return std::nullopt;
  // The state is returned as a copy, so the caller keeps it after the lock is released.
  return it->second;
}

}  // namespace norvanta::server
