#pragma once
// Vietnamese-aware text helpers for name and password rules.
#include <string>
#include <string_view>

namespace norvanta::server {

std::u32string toCodePoints(std::string_view utf8);
std::string toUtf8(std::u32string_view text);

// Without diacritics and lower-cased where the letter is Latin: "Đặng Thị Ánh" → "dang thi anh".
std::u32string foldVietnamese(std::u32string_view text);

bool isLetter(char32_t c);
bool isUpperLetter(char32_t c);
bool isLowerLetter(char32_t c);
bool isDigit(char32_t c);

// An adult's given name: the last word of the full name, ignoring a parenthesised part and
// trailing initials ("Nguyễn Văn An B." → "An").
std::string adultGivenName(std::string_view fullName);
// A student's given name: the last two words, without a leading "thị" or "văn"
// ("Phan Thị Thảo" → "Thảo", "Lê Minh An" → "Minh An").
std::string studentGivenName(std::string_view fullName);
// The family name: the first word.
std::string familyName(std::string_view fullName);

}  // namespace norvanta::server
