#pragma once
// The rules a first password must meet; the client shows the same rules while the user types.
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::server {

enum class PasswordRule { Length, Mix, Name, Slip };

struct PasswordSubject {
  bool student = false;
  std::string fullName;
  std::string slipPassword;  // the temporary password printed on the login slip
};

// The rules `password` does not meet, in the order they are shown.
std::vector<PasswordRule> failedPasswordRules(const PasswordSubject& subject, std::string_view password);

std::string_view passwordRuleName(PasswordRule rule);

}  // namespace norvanta::server
