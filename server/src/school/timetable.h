#pragma once
// The signed-in account's lessons as the GraphQL schema shapes them: a school day, the next
// lesson after it, a subject's room entry, and the records of held sessions.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

class Timetable {
 public:
  Timetable(const Database& db, const Clock& clock) : db_(db), clock_(clock) {}

  // A MyDay; nullopt for a date that is not YYYY-MM-DD. `onlySession` limits it to one class
  // session (a join link's session).
  std::optional<nlohmann::json> myDay(const std::string& accountId, const std::optional<std::string>& date,
                                      const std::optional<std::string>& onlySession) const;

  // A RoomEntry, or the refusal reason ("NOT_FOUND", "ROOM_FORBIDDEN"). With `onlySession`
  // only that class session is entered (by its id or its subject), and no next lesson is told.
  std::variant<nlohmann::json, std::string> roomEntry(const std::string& accountId,
                                                      const std::optional<std::string>& subjectId,
                                                      std::optional<std::string> sessionId,
                                                      const std::optional<std::string>& onlySession) const;

  // A SessionRecord for the session's teachers; nullopt when unknown, not theirs, or not the
  // `onlySession` a join link's login is limited to.
  std::optional<nlohmann::json> sessionRecord(const std::string& accountId, const std::string& sessionId,
                                              const std::optional<std::string>& onlySession) const;

 private:
  struct Row;
  std::vector<Row> lessons(const std::string& where, const std::vector<SqlValue>& values) const;
  nlohmann::json lessonJson(const Row& row, Millis now) const;
  int offsetMinutes() const;

  const Database& db_;
  const Clock& clock_;
  mutable std::optional<int> offsetMinutes_;  // the school's zone, read once per request
};

}  // namespace norvanta::server
