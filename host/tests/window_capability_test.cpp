/*
 * Tests windowMayCallHost, which accepts exactly "main" or any label beginning "groups-", and
 * sanitizeWindowLabel. sanitizeWindowLabel turns each underscore, space, slash or non-ASCII
 * character into one dash, as in "groups-a_b c/d" becoming "groups-a-b-c-d".
 */
#include "rules/window_capability.h"

#include <gtest/gtest.h>

using namespace norvanta::host;

TEST(WindowCapability, MainAndGroupsWindowsMayCall) {
  for (const char* label : {"main", "groups-42", "groups-", "groups-a-b"}) EXPECT_TRUE(windowMayCallHost(label)) << label;
  for (const char* label : {"", "Main", "main2", "groups", "group-42", "xgroups-1", "review"}) {
    EXPECT_FALSE(windowMayCallHost(label)) << label;
  }
}

TEST(WindowCapability, LabelsAreSanitised) {
  EXPECT_EQ(sanitizeWindowLabel("groups-42"), "groups-42");
  EXPECT_EQ(sanitizeWindowLabel("groups-a_b c/d"), "groups-a-b-c-d");
  EXPECT_EQ(sanitizeWindowLabel("nhóm"), "nh-m");  // one character, one dash
}
