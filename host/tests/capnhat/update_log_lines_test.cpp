/*
 * Checks logLine together with the detail builders. logLine joins a timestamp, an event name and a
 * detail string with single spaces, and each detail function or constant produces the text one
 * event carries. One table holds every event with its full expected line, all built with the same
 * fixed timestamp.
 */
#include "capnhat/rules/update_log_lines.h"

#include <gtest/gtest.h>

using namespace norvanta::host::capnhat;

TEST(UpdateLogLines, FormatsEachEventsDetail) {
  struct Case {
    std::string event;
    std::string detail;
    std::string line;
  };
  // progress shows the percent and then the byte counts, as 50% (5000000/10000000). available
  // writes force_update as the word true or false. failure puts code= and the upper-case name of
  // an UpdateErrorCode before the message, so SignatureInvalid becomes SIGNATURE_INVALID.
  const Case cases[] = {
      {"CHECK_START", detail::current("1.0.0"), "1765638962000 CHECK_START current=1.0.0"},
      {"CHECK_RESULT", std::string(detail::kNoEndpoints), "1765638962000 CHECK_RESULT disabled (no endpoints)"},
      {"CHECK_RESULT", detail::noUpdate("1.0.0"), "1765638962000 CHECK_RESULT no update, current=1.0.0"},
      {"UPDATE_AVAILABLE", detail::available("1.0.0", "1.1.0", false),
       "1765638962000 UPDATE_AVAILABLE current=1.0.0 available=1.1.0 force_update=false"},
      {"UPDATE_AVAILABLE", detail::available("1.0.0", "2.0.0", true),
       "1765638962000 UPDATE_AVAILABLE current=1.0.0 available=2.0.0 force_update=true"},
      {"DOWNLOAD_PROGRESS", detail::progress(50, 5'000'000, 10'000'000),
       "1765638962000 DOWNLOAD_PROGRESS 50% (5000000/10000000)"},
      {"DOWNLOAD_COMPLETE", detail::complete("1.1.0", 1234), "1765638962000 DOWNLOAD_COMPLETE version=1.1.0 bytes=1234 signature=ok"},
      {"DOWNLOAD_ERROR", detail::failure(UpdateErrorCode::SignatureInvalid, "bad"),
       "1765638962000 DOWNLOAD_ERROR code=SIGNATURE_INVALID bad"},
      {"INSTALL_ERROR", detail::failure(UpdateErrorCode::CheckFailed, detail::kRecheckFailed),
       "1765638962000 INSTALL_ERROR code=CHECK_FAILED recheck failed"},
      {"UPDATE_BLOCKED_IN_ROOM", std::string(detail::kAfterDownload), "1765638962000 UPDATE_BLOCKED_IN_ROOM after download"},
      {"RESTART", detail::version("1.1.0"), "1765638962000 RESTART version=1.1.0"},
  };
  // The timestamp is printed as a plain integer at the very start of the line.
  for (const auto& c : cases) EXPECT_EQ(logLine(1765638962000, c.event, c.detail), c.line);
}
