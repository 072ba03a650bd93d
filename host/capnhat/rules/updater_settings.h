#pragma once
// The updater section of the application's settings, and where the updater keeps its files.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace norvanta::host::capnhat {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // release manifests, tried in order
  std::string publicKey;               // minisign public key: Base64 of the two-line key file
  std::string caCertificateFile;       // an extra trusted CA (PEM) for a private release server; empty for none
};

struct SettingsError {
  std::string text;
};

// The settings file's text: {"updater": {"endpoints": [...], "pubkey": "...", "caCertificate": "..."}}.
// No updater section → nullopt (the updater is off).
std::variant<std::optional<UpdaterSettings>, SettingsError> parseUpdaterSettings(std::string_view json);

// The settings a build carries (the build's updater options): release manifest addresses
// separated by ";" and the public key. No address → nullopt (a build without an updater).
std::optional<UpdaterSettings> builtInUpdaterSettings(std::string_view endpoints, std::string_view publicKey);

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

inline constexpr std::string_view kSettingsVariable = "NORVANTA_UPDATER_CONFIG";

// $NORVANTA_UPDATER_CONFIG, else <config home>/<identifier>/updater.json.
std::string settingsFilePath(const EnvironmentLookup& env, std::string_view identifier);
// <state home>/<identifier>/logs/capnhat.log (state home: $XDG_STATE_HOME or ~/.local/state).
std::string logFilePath(const EnvironmentLookup& env, std::string_view identifier);
// <data home>/<identifier> (data home: $XDG_DATA_HOME or ~/.local/share): installed versions live here.
std::string applicationDataPath(const EnvironmentLookup& env, std::string_view identifier);

}  // namespace norvanta::host::capnhat
