/*
 * Tests how updater settings are obtained. parseUpdaterSettings reads a settings JSON into a
 * SettingsError, an empty optional meaning no updater, or UpdaterSettings. The path functions
 * build the settings, log and data locations from environment variables through an
 * EnvironmentLookup. builtInUpdaterSettings builds settings from a semicolon-separated endpoint
 * list and a key. The environment helper fakes the lookup from a fixed map.
 */
#include "capnhat/rules/updater_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace norvanta::host::capnhat;

namespace {

// The map is moved into the lambda, so the lookup keeps working after the caller's map is gone. A
// name not in the map reads as unset (nullopt).
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

}  // namespace

// A JSON object without an updater key gives an empty optional. An updater object gives settings
// even with no endpoints. The JSON key pubkey fills publicKey, and caCertificate fills
// caCertificateFile.
TEST(UpdaterSettings, AnUpdaterSectionTurnsTheUpdaterOn) {
  const auto off = parseUpdaterSettings(R"({"other": 1})");
  ASSERT_TRUE(std::holds_alternative<std::optional<UpdaterSettings>>(off));
  EXPECT_FALSE(std::get<std::optional<UpdaterSettings>>(off).has_value());

  const auto noEndpoints = parseUpdaterSettings(R"({"updater": {"pubkey": "abc"}})");
  const auto& settings = std::get<std::optional<UpdaterSettings>>(noEndpoints);
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->endpoints.empty());
  EXPECT_EQ(settings->publicKey, "abc");

  const auto full = parseUpdaterSettings(
      R"({"updater": {"endpoints": ["https://a/x.json", "https://b/x.json"], "pubkey": "k", "caCertificate": "ca.pem"}})");
  const auto& all = *std::get<std::optional<UpdaterSettings>>(full);
  EXPECT_EQ(all.endpoints, (std::vector<std::string>{"https://a/x.json", "https://b/x.json"}));
  EXPECT_EQ(all.caCertificateFile, "ca.pem");

  // SettingsError results from empty text, a non-object document, an updater that is not an
  // object, or endpoints that are not an array of strings.
  for (const char* bad : {"", "[1]", R"({"updater": 3})", R"({"updater": {"endpoints": "https://a"}})",
                          R"({"updater": {"endpoints": [1]}})"}) {
    EXPECT_TRUE(std::holds_alternative<SettingsError>(parseUpdaterSettings(bad))) << bad;
  }
}

// Absolute XDG values are used as the base, followed by the id and a fixed tail. Otherwise the
// base is HOME plus .config, .local/state or .local/share. The config variable set in the last
// check replaces the whole settings path.
TEST(UpdaterSettings, FoldersFollowTheXdgVariablesElseHome) {
  const auto xdg = environment({{"HOME", "/home/t"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}, {"XDG_DATA_HOME", "/d"}});
  EXPECT_EQ(settingsFilePath(xdg, "id"), "/c/id/updater.json");
  EXPECT_EQ(logFilePath(xdg, "id"), "/s/id/logs/capnhat.log");
  EXPECT_EQ(applicationDataPath(xdg, "id"), "/d/id");

  // Relative XDG values are ignored, as the base-directory rules ask.
  const auto home = environment({{"HOME", "/home/t"}, {"XDG_STATE_HOME", "relative"}});
  EXPECT_EQ(settingsFilePath(home, "id"), "/home/t/.config/id/updater.json");
  EXPECT_EQ(logFilePath(home, "id"), "/home/t/.local/state/id/logs/capnhat.log");
  EXPECT_EQ(applicationDataPath(home, "id"), "/home/t/.local/share/id");

  EXPECT_EQ(settingsFilePath(environment({{"HOME", "/h"}, {"NORVANTA_UPDATER_CONFIG", "/x/u.json"}}), "id"), "/x/u.json");
}

TEST(UpdaterSettings, ABuildCarriesItsOwnEndpointsAndKey) {
  struct Case {
    std::string endpoints;
    std::optional<std::vector<std::string>> expected;  // nullopt: no built-in updater
  };
  // Empty entries between or after semicolons are dropped, and a list with no non-empty entry
  // gives no built-in updater. In every case here the settings keep the key unchanged and carry an
  // empty CA certificate file.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {";", std::nullopt},
      {"https://a.example/desktop.json", std::vector<std::string>{"https://a.example/desktop.json"}},
      {"https://a.example/d.json;https://b.example/d.json;",
       std::vector<std::string>{"https://a.example/d.json", "https://b.example/d.json"}},
  };
  for (const auto& c : cases) {
    const auto settings = builtInUpdaterSettings(c.endpoints, "a2V5");
    ASSERT_EQ(settings.has_value(), c.expected.has_value()) << c.endpoints;
    if (!settings) continue;
    EXPECT_EQ(settings->endpoints, *c.expected);
    EXPECT_EQ(settings->publicKey, "a2V5");
    EXPECT_EQ(settings->caCertificateFile, "");
  }
}
