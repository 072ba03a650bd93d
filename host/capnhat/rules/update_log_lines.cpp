/*
 * Formats update log lines as plain text. codeName gives each error code its log name, and logLine
 * joins a millisecond time, an event name and a detail with single spaces. The detail functions
 * build each event's key=value text.
 */
#include "capnhat/rules/update_log_lines.h"

namespace norvanta::host::capnhat {

std::string_view codeName(UpdateErrorCode code) {
  switch (code) {
    case UpdateErrorCode::BlockedInRoom: return "UPDATE_BLOCKED_IN_ROOM";
    case UpdateErrorCode::CheckFailed: return "CHECK_FAILED";
    case UpdateErrorCode::DownloadFailed: return "DOWNLOAD_FAILED";
    case UpdateErrorCode::SignatureInvalid: return "SIGNATURE_INVALID";
    case UpdateErrorCode::InstallFailed: return "INSTALL_FAILED";
  }
  // Reached only for a value outside the listed enumerators, which is logged under the install
  // failure name.
  return "INSTALL_FAILED";
}

// No escaping is done: a detail holding spaces or newlines goes into the line as it is.
std::string logLine(std::int64_t unixMs, std::string_view event, std::string_view detail) {
  std::string line = std::to_string(unixMs);
  line += ' ';
  line += event;
  line += ' ';
  line += detail;
  return line;
}

namespace detail {

std::string current(std::string_view version) { return "current=" + std::string(version); }

std::string noUpdate(std::string_view version) { return "no update, current=" + std::string(version); }

std::string available(std::string_view current, std::string_view version, bool force) {
  return "current=" + std::string(current) + " available=" + std::string(version) +
         " force_update=" + (force ? "true" : "false");
}

std::string version(std::string_view version) { return "version=" + std::string(version); }

// For example, 25 percent with 262144 of 1048576 bytes gives "25% (262144/1048576)".
std::string progress(std::uint64_t percent, std::uint64_t downloaded, std::uint64_t total) {
  return std::to_string(percent) + "% (" + std::to_string(downloaded) + "/" + std::to_string(total) + ")";
}

std::string complete(std::string_view version, std::uint64_t bytes) {
  return "version=" + std::string(version) + " bytes=" + std::to_string(bytes) + " signature=ok";
}

// For example, DownloadFailed with "timeout" gives "code=DOWNLOAD_FAILED timeout".
std::string failure(UpdateErrorCode code, std::string_view text) {
  return "code=" + std::string(codeName(code)) + " " + std::string(text);
}

}  // namespace detail

}  // namespace norvanta::host::capnhat
