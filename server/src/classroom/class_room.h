#pragma once
// Who is in a class session and who may come in: students entering (straight in, or to the
// lobby), the teachers' admissions, removals and re-admissions, the room lock, raised hands and
// reactions. Each step checks, writes in one transaction and then tells the realtime channel
// (which holds every message until the commit). Used by the student surface and the teacher's
// GraphQL alike, and by the sockets to tell whether a student is in the room.
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auth/sign_in_service.h"
#include "classroom/entry_rules.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

// Where a student stands in a class session.
enum class StudentStanding {
  NotStudent,  // not a student of the session's class (or no such session)
  Removed,     // removed by a teacher, not re-admitted
  Out,         // not in the room: never came, waiting, or left
  InRoom,
};
StudentStanding studentStandingOf(const Database& db, const std::string& accountId, const std::string& sessionId);

// A refused step: the reason code the client reads (`extensions.reason`).
struct RoomRefusal {
  std::string reason;
};

template <typename T>
using RoomResult = std::variant<T, RoomRefusal>;

struct StudentEntry {
  std::string status;    // IN_ROOM or WAITING
  std::string reason;    // see EntryDecision
  std::string entryId;   // the lobby entry (waiting, or the admission used); empty otherwise
};

// Tells the watchers of a session's realtime channel: every watcher allowed the type when
// `accounts` is empty, else only those accounts (and, with `deviceId`, only that device).
using RoomNotify = std::function<void(const std::string& sessionId, nlohmann::json message,
                                      std::vector<std::string> accounts, std::string deviceId)>;

inline constexpr std::array<std::string_view, 6> kReactions = {"THUMBS_UP", "CLAP", "HEART", "SMILE", "WOW", "THINKING"};

// A speak turn: the teacher invited a student to speak; the student's device opens the mic
// (SPEAKING) or cannot (FAILED with MIC_BLOCKED, NO_MIC or NETWORK); the teacher ends it.
struct SpeakTurn {
  std::string id, accountId, status, failReason;
  Millis invitedAt = 0;
};

struct HandPin {
  std::string boardId, pageId;
  int64_t x = 0, y = 0;  // tenths of a board unit
};

class ClassRoom {
 public:
  ClassRoom(Database& db, const Clock& clock, RoomNotify notify) : db_(db), clock_(clock), notify_(std::move(notify)) {}
  // Told (after the commit) when a student leaves the room or is removed: their board
  // connections of the session end.
  void onLeftRoom(std::function<void(const std::string& sessionId, const std::string& accountId)> leftRoom) {
    leftRoom_ = std::move(leftRoom);
  }
  // Told (after the commit) when a teacher removed a student: their media session ends.
  void onRemoved(std::function<void(const std::string& sessionId, const std::string& accountId)> removed) {
    removed_ = std::move(removed);
  }
  // Told (after the commit) when a session ended: its media room is deleted and its boards take
  // no more strokes.
  void onSessionEnded(std::function<void(const std::string& sessionId)> ended) { ended_ = std::move(ended); }

  // A student's steps; `login` is the student's session (its device is the one asking).
  RoomResult<StudentEntry> enter(const SessionInfo& login, const std::string& sessionId);
  RoomResult<bool> leave(const SessionInfo& login, const std::string& sessionId);
  RoomResult<bool> raiseHand(const SessionInfo& login, const std::string& sessionId, const std::optional<HandPin>& pin);
  RoomResult<bool> lowerHand(const SessionInfo& login, const std::string& sessionId);
  RoomResult<bool> react(const SessionInfo& login, const std::string& sessionId, const std::string& emoji);
  // The invited student's device tells how opening the mic went: SPEAKING, or FAILED with a reason.
  RoomResult<SpeakTurn> answerTurn(const SessionInfo& login, const std::string& sessionId, const std::string& turnId,
                                   const std::string& status, const std::string& failReason);

  // A teacher's (lead or assistant) steps.
  RoomResult<bool> admit(const SessionInfo& staff, const std::string& sessionId, const std::vector<std::string>& entryIds);
  RoomResult<std::string> remove(const SessionInfo& staff, const std::string& sessionId, const std::string& accountId);
  RoomResult<std::string> readmit(const SessionInfo& staff, const std::string& sessionId, const std::string& accountId);
  RoomResult<bool> setRoomLock(const SessionInfo& staff, const std::string& sessionId, bool locked);
  // Inviting the student whose turn is open answers that turn; inviting another ends it.
  RoomResult<SpeakTurn> inviteToSpeak(const SessionInfo& staff, const std::string& sessionId, const std::string& accountId);
  RoomResult<SpeakTurn> endSpeakTurn(const SessionInfo& staff, const std::string& sessionId, const std::string& turnId);
  // A person entered the class from another device: the device they left hears which one
  // (`device.superseded`), so that it stops teaching and says where the class went.
  void deviceSuperseded(const std::string& sessionId, const std::string& accountId, const std::string& leftDeviceId,
                        const std::string& newDeviceLabel);

  // The staff's own attendance: a teacher or assistant handed a media connection is in the room
  // on that device (an open row of theirs on another device closes); leaving closes it.
  RoomResult<bool> staffEntered(const SessionInfo& staff, const std::string& sessionId);
  RoomResult<bool> staffLeft(const SessionInfo& staff, const std::string& sessionId);
  // Ends the session for everyone (reason TEACHER): see endSession.
  RoomResult<bool> end(const SessionInfo& staff, const std::string& sessionId);
  // Ends the sessions that were entered and are over: 30 minutes after their scheduled end
  // (AUTO), or once the next session of the same subject opened (NEXT_SESSION). Answers the
  // sessions it ended.
  std::vector<std::string> endDue(Millis now);

  // Who holds the class, as the realtime channel learns it from the main teacher's pings: the
  // holder (empty: nobody), since when, and since when the main teacher is gone.
  struct HostState {
    std::string controllerAccountId;
    Millis since = 0;
    std::optional<Millis> lostAt;
  };
  void hostChanged(const std::string& sessionId, const std::string& controllerAccountId, Millis now);
  std::optional<HostState> hostOf(const std::string& sessionId) const;

 private:
  // Staff of a session that is open now (unknown sessions are nobody's: NOT_STAFF).
  std::optional<RoomRefusal> refuseUnlessStaff(const SessionInfo& staff, const std::string& sessionId) const;
  // Within the caller's transaction: the session ends at `at` for `reason`; everyone leaves,
  // its boards close, join-link sessions of it are revoked and its record is made.
  void endSession(const std::string& sessionId, const std::string& reason, Millis at);
  // Hands and reactions: only a student in the room.
  std::optional<RoomRefusal> refuseUnlessInRoom(const SessionInfo& login, const std::string& sessionId) const;
  EntryFacts entryFacts(const SessionInfo& login, const std::string& sessionId, Millis now) const;
  void notify(const std::string& sessionId, nlohmann::json message, std::vector<std::string> accounts = {},
              std::string deviceId = {});

  Database& db_;
  const Clock& clock_;
  void leftRoom(const std::string& sessionId, const std::string& accountId);
  std::optional<SpeakTurn> turnOf(const std::string& sessionId, const std::string& turnId) const;
  // Ends a turn and tells its device (within the caller's transaction).
  void endTurn(const std::string& sessionId, const SpeakTurn& turn, const std::string& by);

  RoomNotify notify_;
  std::function<void(const std::string&, const std::string&)> leftRoom_;
  std::function<void(const std::string&, const std::string&)> removed_;
  std::function<void(const std::string&)> ended_;
  mutable std::mutex hostLock_;
  std::map<std::string, HostState> hosts_;
};

}  // namespace norvanta::server
