/*
 * Reads the updater's settings from a JSON file or from a build's fixed strings, and works out
 * where its files go. The path helpers read the environment through an EnvironmentLookup function.
 * This lets baseFolder resolve XDG folders, falling back to HOME, or to "." when HOME is unset or
 * empty.
 */
#include "capnhat/rules/updater_settings.h"

#include <nlohmann/json.hpp>

namespace norvanta::host::capnhat {

namespace {

using nlohmann::json;

// An XDG base folder: the variable when it holds an absolute path, else the fallback under HOME.
std::string baseFolder(const EnvironmentLookup& env, std::string_view variable, std::string_view underHome) {
  // Relative XDG values are ignored. With XDG_STATE_HOME unset and HOME=/home/u, logFilePath gives
  // /home/u/.local/state/<identifier>/logs/capnhat.log.
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') return *value;
  const auto home = env("HOME");
  return (home && !home->empty() ? *home : std::string(".")) + "/" + std::string(underHome);
}

}  // namespace

std::variant<std::optional<UpdaterSettings>, SettingsError> parseUpdaterSettings(std::string_view text) {
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return SettingsError{"the settings file is not a JSON object"};
  const auto section = document.find("updater");
  // A missing or null updater section is not an error; it yields an empty optional, which leaves
  // the updater off.
  if (section == document.end() || section->is_null()) return std::optional<UpdaterSettings>{};
  if (!section->is_object()) return SettingsError{"the updater section is not an object"};

  UpdaterSettings settings;
  if (const auto endpoints = section->find("endpoints"); endpoints != section->end()) {
    if (!endpoints->is_array()) return SettingsError{"updater.endpoints is not a list"};
    for (const auto& endpoint : *endpoints) {
      // One non-text endpoint rejects the whole file rather than being skipped.
      if (!endpoint.is_string()) return SettingsError{"updater.endpoints holds a value that is not a text"};
      settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  // pubkey and caCertificate are optional, and a value of any other type is ignored, leaving that
  // field empty.
  if (const auto key = section->find("pubkey"); key != section->end() && key->is_string()) {
    settings.publicKey = key->get<std::string>();
  }
  if (const auto ca = section->find("caCertificate"); ca != section->end() && ca->is_string()) {
    settings.caCertificateFile = ca->get<std::string>();
  }
  return std::optional<UpdaterSettings>{std::move(settings)};
}

std::optional<UpdaterSettings> builtInUpdaterSettings(std::string_view endpoints, std::string_view publicKey) {
  UpdaterSettings settings;
  // Splits on ';' and drops empty pieces, so "a;;b;" gives a and b.
  while (!endpoints.empty()) {
    const auto end = endpoints.find(';');
    const auto endpoint = endpoints.substr(0, end);
    if (!endpoint.empty()) settings.endpoints.emplace_back(endpoint);
    endpoints = end == std::string_view::npos ? std::string_view{} : endpoints.substr(end + 1);
  }
  if (settings.endpoints.empty()) return std::nullopt;
  settings.publicKey = std::string(publicKey);
  return settings;
}

std::string settingsFilePath(const EnvironmentLookup& env, std::string_view identifier) {
  // A non-empty NORVANTA_UPDATER_CONFIG wins exactly as given, even when it is a relative path.
  if (auto file = env(kSettingsVariable); file && !file->empty()) return *file;
  return baseFolder(env, "XDG_CONFIG_HOME", ".config") + "/" + std::string(identifier) + "/updater.json";
}

std::string logFilePath(const EnvironmentLookup& env, std::string_view identifier) {
  return baseFolder(env, "XDG_STATE_HOME", ".local/state") + "/" + std::string(identifier) + "/logs/capnhat.log";
}

std::string applicationDataPath(const EnvironmentLookup& env, std::string_view identifier) {
  return baseFolder(env, "XDG_DATA_HOME", ".local/share") + "/" + std::string(identifier);
}

}  // namespace norvanta::host::capnhat
