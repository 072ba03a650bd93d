/*
 * Checks the server's password rules and Vietnamese name handling against JSON conformance vectors
 * that the client reads as well, so both sides must agree case by case. Each password case builds
 * a PasswordSubject, turns every failed rule into its name and compares the whole list with the
 * expected one; each name case checks the given and family split, and one fixed string checks the
 * fold.
 */
#include "auth/password_rules.h"
#include "auth/vietnamese_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace norvanta::server;

TEST(PasswordRules, SharedVectors) {
  std::ifstream in(std::string(NORVANTA_CONFORMANCE_DIR) + "/password_rules.json");
  ASSERT_TRUE(in) << "conformance vectors missing";
  const auto vectors = nlohmann::json::parse(in);
  // Requiring more than ten cases makes an emptied or cut-short vector file fail instead of
  // passing with nothing checked.
  ASSERT_GT(vectors.at("cases").size(), 10u);
  for (const auto& c : vectors.at("cases")) {
    const PasswordSubject subject{c.at("student").get<bool>(), c.at("fullName"), c.at("slip")};
    std::vector<std::string> failed;
    for (auto rule : failedPasswordRules(subject, c.at("password").get<std::string>())) {
      failed.emplace_back(passwordRuleName(rule));
    }
    // The vectors compare in order, so the expected list must follow the order in which
    // failedPasswordRules reports its rules.
    EXPECT_EQ(failed, c.at("failed").get<std::vector<std::string>>()) << c.at("fullName") << " / " << c.at("password");
  }
}

// The client names people by the same rules; both read these vectors.
TEST(VietnameseText, GivenAndFamilyNamesSharedVectors) {
  std::ifstream in(std::string(NORVANTA_CONFORMANCE_DIR) + "/names.json");
  ASSERT_TRUE(in) << "conformance vectors missing";
  const auto vectors = nlohmann::json::parse(in);
  ASSERT_GT(vectors.at("cases").size(), 10u);
  for (const auto& c : vectors.at("cases")) {
    const std::string full = c.at("fullName");
    EXPECT_EQ(adultGivenName(full), c.at("given").get<std::string>()) << full;
    EXPECT_EQ(familyName(full), c.at("family").get<std::string>()) << full;
  }
  // The fold lowercases and drops the marks, so each accented letter becomes its plain one, Đ
  // giving d and Ư giving u.
  EXPECT_EQ(toUtf8(foldVietnamese(toCodePoints("Đặng Thị Ánh Ưng"))), "dang thi anh ung");
}
