#pragma once
// The options of a school server under test: the demo school from the source tree, any free
// port, its data in `dataDir`, its clock fixed at `now` (an ISO instant with offset).
#include <filesystem>
#include <string>

#include "api/school_server.h"
#include "util/clock.h"

namespace norvanta::server::testing {

inline SchoolServerOptions demoServerOptions(const std::filesystem::path& dataDir, const std::string& now) {
  const std::filesystem::path source = NORVANTA_SOURCE_DIR;
  SchoolServerOptions options;
  options.port = 0;
  options.dataDir = dataDir;
  options.webRoot = source / "app/dist";
  options.staticDir = source / "server/demo/static";
  options.seedFile = source / "server/demo/school.json";
  options.schemaFile = source / "schema/classroom.graphql";
  options.studentSchemaFile = source / "schema/student.graphql";
  options.fixedNow = parseIso(now);
  return options;
}

}  // namespace norvanta::server::testing
