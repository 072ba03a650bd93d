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
  ASSERT_GT(vectors.at("cases").size(), 10u);
  for (const auto& c : vectors.at("cases")) {
    const PasswordSubject subject{c.at("student").get<bool>(), c.at("fullName"), c.at("slip")};
    std::vector<std::string> failed;
    for (auto rule : failedPasswordRules(subject, c.at("password").get<std::string>())) {
      failed.emplace_back(passwordRuleName(rule));
    }
    EXPECT_EQ(failed, c.at("failed").get<std::vector<std::string>>()) << c.at("fullName") << " / " << c.at("password");
  }
}

TEST(VietnameseText, GivenAndFamilyNames) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Nguyễn Thị Lan", "Lan", "Nguyễn"},
      {"Trần Văn Minh B.", "Minh", "Trần"},
      {"Trần Văn Minh B", "Minh", "Trần"},
      {"Phạm Hà (cô Hà)", "Hà", "Phạm"},
      {"  Hoa  ", "Hoa", "Hoa"},
      {"", "", ""},
  };
  for (const auto& [full, given, family] : cases) {
    EXPECT_EQ(adultGivenName(full), given) << full;
    EXPECT_EQ(familyName(full), family) << full;
  }
  EXPECT_EQ(toUtf8(foldVietnamese(toCodePoints("Đặng Thị Ánh Ưng"))), "dang thi anh ung");
}
