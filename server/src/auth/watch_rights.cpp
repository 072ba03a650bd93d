/*
 * Decides staff rights from the lessons and subjects tables: a class session's staff are the lead
 * teacher and the assistant of the subject its lesson belongs to. A login tied to one class
 * session gets no role anywhere else, and teachesSubject checks that session's subject before
 * matching staff.
 */
#include "auth/watch_rights.h"

namespace norvanta::server {

std::optional<SessionStaff> sessionStaffOf(const Database& db, const std::string& classSessionId) {
  auto row = db.prepare(
      "SELECT s.main_teacher_id, s.assistant_id FROM lessons l JOIN subjects s ON s.id = l.subject_id "
      "WHERE l.id = ?1");
  row.bind(1, classSessionId);
  if (!row.step()) return std::nullopt;
  return SessionStaff{row.text(0), row.optionalText(1)};
}

std::optional<WatchRole> watchRoleOf(const Database& db, const SessionInfo& login, const std::string& classSessionId) {
  // A join-link login that asks about another session is refused before any query runs.
  if (login.classSessionId && *login.classSessionId != classSessionId) return std::nullopt;
  const auto staff = sessionStaffOf(db, classSessionId);
  if (!staff) return std::nullopt;
  // The lead is checked first, so an account stored as both lead and assistant gets Lead.
  if (staff->lead == login.accountId) return WatchRole::Lead;
  if (staff->assistant == login.accountId) return WatchRole::Assistant;
  return std::nullopt;
}

bool teachesSubject(const Database& db, const SessionInfo& login, const std::string& subjectId) {
  if (login.classSessionId) {
    auto lesson = db.prepare("SELECT subject_id FROM lessons WHERE id = ?1");
    lesson.bind(1, *login.classSessionId);
    if (!lesson.step() || lesson.text(0) != subjectId) return false;
  }
  auto row = db.prepare("SELECT 1 FROM subjects WHERE id = ?1 AND (main_teacher_id = ?2 OR assistant_id = ?2)");
  row.bindAll({subjectId, login.accountId});
  return row.step();
}

}  // namespace norvanta::server
