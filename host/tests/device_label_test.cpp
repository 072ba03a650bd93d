/*
 * Tests deviceLabel, which builds a display label from an optional computer-name variable and a
 * host-name callback. The callback is only consulted when the variable gives nothing usable.
 */
#include "rules/device_label.h"

#include <gtest/gtest.h>

using namespace norvanta::host;

TEST(DeviceLabel, FromTheComputerNameOrTheHostName) {
  struct Case {
    std::optional<std::string> computerName;
    std::string hostName;
    std::string label;
  };
  const std::string seventy(70, 'a');
  // A recognised prefix followed only by letters or digits is wrapped in the localised label; any
  // other usable name is kept as is. Control characters are dropped, and the result is cut to 60
  // characters and then trimmed. For example, "Ph", ò (two bytes), "ng " and 58 b's make 64
  // characters, so 54 b's remain.
  const std::vector<Case> cases = {
      {"DESKTOP-7Q2ABCD", "ignored", "Máy tính Windows (DESKTOP-7Q2ABCD)"},
      {"laptop-x1", "", "Máy tính Windows (laptop-x1)"},
      {"WIN-", "", "WIN-"},                                  // nothing after the prefix
      {"Lab-PC", "", "Lab-PC"},
      {"DESKTOP-AB_1", "", "DESKTOP-AB_1"},                 // an underscore is not a letter or digit
      {"   ", "phong-may-3", "phong-may-3"},                 // blank variable: the host name
      {std::nullopt, "  studio.local.local ", "studio"},     // trailing .local removed repeatedly
      {std::nullopt, "", "Máy tính"},
      {std::nullopt, " .local ", "Máy tính"},
      {seventy, "", std::string(60, 'a')},
      {"Ph\xC3\xB2ng " + std::string(58, 'b'), "", "Ph\xC3\xB2ng " + std::string(54, 'b')},  // characters, not bytes
      {"a\x01" "b\x7F" "c", "", "abc"},
      {std::string(59, 'x') + " y", "", std::string(59, 'x')},  // cut to 60, then trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deviceLabel(c.computerName, [&] { return c.hostName; }), c.label) << c.computerName.value_or("<unset>");
  }
}

// The callback records whether it ran, which shows the host name is not fetched when the variable
// is usable.
TEST(DeviceLabel, HostNameIsNotAskedWhenTheVariableIsUsable) {
  bool asked = false;
  EXPECT_EQ(deviceLabel("Lab-PC", [&] { asked = true; return std::string("x"); }), "Lab-PC");
  EXPECT_FALSE(asked);
}
