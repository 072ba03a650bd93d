#include "auth/watch_rights.h"

namespace norvanta::server {

std::optional<WatchRole> watchRoleOf(const Database& db, const SessionInfo& login, const std::string& classSessionId) {
  if (login.classSessionId && *login.classSessionId != classSessionId) return std::nullopt;
  auto row = db.prepare(
      "SELECT s.main_teacher_id, s.assistant_id FROM lessons l JOIN subjects s ON s.id = l.subject_id "
      "WHERE l.id = ?1");
  row.bind(1, classSessionId);
  if (!row.step()) return std::nullopt;
  if (row.text(0) == login.accountId) return WatchRole::Lead;
  if (row.optionalText(1) == login.accountId) return WatchRole::Assistant;
  return std::nullopt;
}

}  // namespace norvanta::server
