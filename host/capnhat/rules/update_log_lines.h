#pragma once
// The update log's lines: "<ms since the epoch> <EVENT> <detail>", and the details of each event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::host::capnhat {

enum class UpdateErrorCode { BlockedInRoom, CheckFailed, DownloadFailed, SignatureInvalid, InstallFailed };

std::string_view codeName(UpdateErrorCode code);

std::string logLine(std::int64_t unixMs, std::string_view event, std::string_view detail);

namespace detail {
std::string current(std::string_view version);                                           // CHECK_START
std::string noUpdate(std::string_view version);                                          // CHECK_RESULT
std::string available(std::string_view current, std::string_view version, bool force);  // UPDATE_AVAILABLE
std::string version(std::string_view version);  // DOWNLOAD_START, INSTALL_START, INSTALL_SUCCESS, RESTART
std::string progress(std::uint64_t percent, std::uint64_t downloaded, std::uint64_t total);  // DOWNLOAD_PROGRESS
std::string complete(std::string_view version, std::uint64_t bytes);                          // DOWNLOAD_COMPLETE
std::string failure(UpdateErrorCode code, std::string_view text);  // DOWNLOAD_ERROR, INSTALL_ERROR
inline constexpr std::string_view kNoEndpoints = "disabled (no endpoints)";
inline constexpr std::string_view kBeforeDownload = "before download";
inline constexpr std::string_view kAfterDownload = "after download";
inline constexpr std::string_view kAlreadyInstalling = "already installing";
inline constexpr std::string_view kRecheckFailed = "recheck failed";
}  // namespace detail

}  // namespace norvanta::host::capnhat
