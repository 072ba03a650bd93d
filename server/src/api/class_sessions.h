#pragma once
// A class session as the teacher's GraphQL shapes it (ClassSession), for the resolvers that
// answer one.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

std::optional<nlohmann::json> classSessionJson(const Database& db, const std::string& sessionId, Millis now);

}  // namespace norvanta::server
