#pragma once
// Read models of schools and accounts as the GraphQL schema shapes them.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "store/database.h"

namespace norvanta::server {

// A school { code, name, logoUrl } by its code (case-insensitive), or nullopt.
std::optional<nlohmann::json> schoolByCode(const Database& db, const std::string& code);
// A Viewer { id, fullName, givenName, kind, roles, school } by account id, or nullopt.
std::optional<nlohmann::json> viewerById(const Database& db, const std::string& accountId);

// A Student { id, fullName, givenName, classId, className } by account id, or nullopt.
std::optional<nlohmann::json> studentById(const Database& db, const std::string& accountId);

// The columns a Viewer is read from, for a query that joins `accounts a` with `schools sc`
// (sc.id = a.school_id); viewerOf reads them back from the row, starting at column `first`.
#define NORVANTA_VIEWER_COLUMNS "a.id, a.full_name, a.given_name, a.kind, a.roles, sc.code, sc.name, sc.logo_url"
nlohmann::json viewerOf(const Statement& row, int first);

}  // namespace norvanta::server
