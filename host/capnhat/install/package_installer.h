#pragma once
// Puts a verified update package (a tar archive, plain or compressed) beside the running client:
// it is unpacked into <application data>/versions/<version>/ and the `current` link is switched to
// it by a rename, so an interrupted install leaves the running version as it was.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace norvanta::host::capnhat {

// What every package holds at its top level.
inline constexpr std::string_view kPackageExecutable = "norvanta-teacher";
inline constexpr std::string_view kPackageVersionFile = "VERSION";

struct InstalledPackage {
  std::filesystem::path folder;      // versions/<version>
  std::filesystem::path executable;  // current/norvanta-teacher
};

struct InstallFailure {
  std::string text;
};

std::variant<InstalledPackage, InstallFailure> installPackage(std::span<const std::uint8_t> archive,
                                                              std::string_view version,
                                                              const std::filesystem::path& applicationData);

// The version of the client in `executableFolder`: its VERSION file when that holds a semantic
// version, else `compiledIn`.
std::string runningVersion(const std::filesystem::path& executableFolder, std::string_view compiledIn);

// What launchers (the desktop entry, the join-link handler) start: <application data>/current/
// norvanta-teacher once an update is installed there, unless the running client is newer; else the
// running executable. The `current` link is named, not resolved, so the next update moves it on.
std::filesystem::path launcherExecutable(const std::filesystem::path& applicationData,
                                         const std::filesystem::path& runningExecutable, std::string_view compiledIn);

}  // namespace norvanta::host::capnhat
