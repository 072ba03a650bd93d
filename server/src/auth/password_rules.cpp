#include "auth/password_rules.h"

#include "auth/vietnamese_text.h"

namespace norvanta::server {

namespace {

// Runs of letters, split at non-letters and where a lower-case letter is followed by an
// upper-case one ("myHaPass" → "my", "Ha", "Pass").
std::vector<std::u32string> letterRuns(const std::u32string& text) {
  std::vector<std::u32string> runs;
  std::u32string current;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (!isLetter(c)) {
      if (!current.empty()) runs.push_back(current);
      current.clear();
      continue;
    }
    if (!current.empty() && isLowerLetter(current.back()) && isUpperLetter(c)) {
      runs.push_back(current);
      current.clear();
    }
    current.push_back(c);
  }
  if (!current.empty()) runs.push_back(current);
  return runs;
}

bool containsNamePart(const std::u32string& password, const std::string& part) {
  const std::u32string folded = foldVietnamese(toCodePoints(part));
  if (folded.empty()) return false;
  if (folded.size() >= 3) return foldVietnamese(password).find(folded) != std::u32string::npos;
  for (const auto& run : letterRuns(password)) {
    if (foldVietnamese(run) == folded) return true;
  }
  return false;
}

}  // namespace

std::vector<PasswordRule> failedPasswordRules(const PasswordSubject& subject, std::string_view password) {
  const std::u32string text = toCodePoints(password);
  std::vector<PasswordRule> failed;
  bool upper = false, lower = false, letter = false, digit = false;
  for (char32_t c : text) {
    upper = upper || isUpperLetter(c);
    lower = lower || isLowerLetter(c);
    letter = letter || isLetter(c);
    digit = digit || isDigit(c);
  }
  if (subject.student) {
    if (text.size() < 8) failed.push_back(PasswordRule::Length);
    if (!letter || !digit) failed.push_back(PasswordRule::Mix);
  } else {
    if (text.size() < 10) failed.push_back(PasswordRule::Length);
    if (!upper || !lower || !digit) failed.push_back(PasswordRule::Mix);
    const std::string given = adultGivenName(subject.fullName);
    const std::string family = familyName(subject.fullName);
    const bool oneWord = family == given;
    if (containsNamePart(text, given) || (!oneWord && containsNamePart(text, family))) {
      failed.push_back(PasswordRule::Name);
    }
  }
  if (!subject.slipPassword.empty() && password == subject.slipPassword) failed.push_back(PasswordRule::Slip);
  return failed;
}

std::string_view passwordRuleName(PasswordRule rule) {
  switch (rule) {
    case PasswordRule::Length: return "length";
    case PasswordRule::Mix: return "mix";
    case PasswordRule::Name: return "name";
    case PasswordRule::Slip: return "slip";
  }
  return "";
}

}  // namespace norvanta::server
