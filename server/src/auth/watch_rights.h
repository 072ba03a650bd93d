#pragma once
// Who may follow a class session's realtime messages: its lead teacher and its teaching
// assistant. A login session opened by a join link follows only that link's class session.
#include <optional>
#include <string>

#include "auth/sign_in_service.h"
#include "store/database.h"

namespace norvanta::server {

enum class WatchRole { Lead, Assistant };

// The staff of a class session: its lead teacher and, when it has one, its assistant.
struct SessionStaff {
  std::string lead;
  std::optional<std::string> assistant;
  bool has(const std::string& accountId) const { return lead == accountId || assistant == accountId; }
};
// nullopt when there is no such session.
std::optional<SessionStaff> sessionStaffOf(const Database& db, const std::string& classSessionId);

// nullopt when the session is unknown or not this account's to follow.
std::optional<WatchRole> watchRoleOf(const Database& db, const SessionInfo& login, const std::string& classSessionId);

// Whether the account teaches or assists a subject (a login opened by a join link: only the
// subject of its class session).
bool teachesSubject(const Database& db, const SessionInfo& login, const std::string& subjectId);

}  // namespace norvanta::server
