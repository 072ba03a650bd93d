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

}  // namespace norvanta::server
