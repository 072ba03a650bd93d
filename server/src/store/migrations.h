#pragma once
#include "store/database.h"

namespace norvanta::server {

// Brings the database up to the newest schema version, one numbered step at a time, each in its
// own transaction. Answers the version reached.
int migrate(Database& db);

}  // namespace norvanta::server
