/*
 * Tests the two checks on stored secrets. A name must equal one of two exact strings, compared
 * with case and without trimming. A value must be 1 to 512 bytes long.
 */
#include "rules/secret_rules.h"

#include <gtest/gtest.h>

using namespace norvanta::host;

TEST(SecretRules, OnlyTheTwoNamesAndValuesOfOneTo512Bytes) {
  EXPECT_TRUE(isKnownSecretName("session-token"));
  EXPECT_TRUE(isKnownSecretName("device-key"));
  for (const char* name : {"other", "", "Session-Token", "session-token ", "device-key\n"}) {
    EXPECT_FALSE(isKnownSecretName(name)) << name;
  }
  EXPECT_FALSE(isAcceptableSecretValue(""));
  EXPECT_TRUE(isAcceptableSecretValue("x"));
  // 512 bytes is the largest value accepted and 513 the first refused.
  EXPECT_TRUE(isAcceptableSecretValue(std::string(512, 'x')));
  EXPECT_FALSE(isAcceptableSecretValue(std::string(513, 'x')));
  // Bytes, not characters: 171 three-byte letters are 513 bytes.
  std::string letters;
  for (int i = 0; i < 171; ++i) letters += "\xE1\xBA\xBF";
  EXPECT_FALSE(isAcceptableSecretValue(letters));
}
