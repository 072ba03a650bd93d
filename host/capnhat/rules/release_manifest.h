#pragma once
// The release manifest the update endpoint serves, and what it means for the running version.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace norvanta::host::capnhat {

// The platform keys this client looks a package up under, in order.
inline constexpr std::string_view kPlatformKeys[] = {"linux-x86_64"};

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::string url;        // the package, always https
  std::string signature;  // Base64 text of the package's minisign signature file
  bool forceUpdate = false;
};

struct NoUpdate {};
struct ManifestError {
  std::string text;
};

using ManifestVerdict = std::variant<NoUpdate, Release, ManifestError>;

// Reads the manifest and compares its version with the running one.
ManifestVerdict evaluateManifest(std::string_view json, std::string_view currentVersion,
                                 std::span<const std::string_view> platformKeys = kPlatformKeys);

// True for an RFC 3339 date-time ("2026-12-13T15:16:02Z", "2026-12-13T22:16:02.5+07:00").
bool isRfc3339(std::string_view text);

// True for an absolute https URL with a host.
bool isHttpsUrl(std::string_view url);

}  // namespace norvanta::host::capnhat
