/*
 * Folds letters, Vietnamese precomposed ones and other Latin-1 ones, to lowercase base letters and
 * reports their case. It also splits personal names into words, leaving out any parenthesised
 * text. classify holds the single lookup every letter test and foldVietnamese rely on.
 */
#include "auth/vietnamese_text.h"

#include <array>
#include <vector>

#include "text/utf8.h"

namespace norvanta::server {

std::u32string toCodePoints(std::string_view utf8) { return text::decodeUtf8(utf8); }

std::string toUtf8(std::u32string_view text) { return text::encodeUtf8(text); }

namespace {

// Every precomposed Vietnamese letter, lower and upper case, with its base letter.
struct Family {
  char base;
  std::u32string_view lower;
  std::u32string_view upper;
};
// Searched in order by classify, letter by letter through each family's lower- then upper-case
// string.
constexpr std::array<Family, 8> kFamilies = {{
    {'a', U"àáảãạăằắẳẵặâầấẩẫậ", U"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ"},
    {'e', U"èéẻẽẹêềếểễệ", U"ÈÉẺẼẸÊỀẾỂỄỆ"},
    {'i', U"ìíỉĩị", U"ÌÍỈĨỊ"},
    {'o', U"òóỏõọôồốổỗộơờớởỡợ", U"ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ"},
    {'u', U"ùúủũụưừứửữự", U"ÙÚỦŨỤƯỪỨỬỮỰ"},
    {'y', U"ỳýỷỹỵ", U"ỲÝỶỸỴ"},
    {'d', U"đ", U"Đ"},
    {'c', U"ç", U"Ç"},
}};

enum class Case { None, Lower, Upper };

// Returns the folded letter and its case. ASCII upper case adds 32 to reach lower case, a family
// letter maps to its base, and other Latin-1 letters keep or lower their own code point. 0xF7 and
// 0xD7 are the division and multiplication signs, so they count as no letter.
std::pair<char32_t, Case> classify(char32_t c) {
  if (c >= 'a' && c <= 'z') return {c, Case::Lower};
  if (c >= 'A' && c <= 'Z') return {c + 32, Case::Upper};
  for (const auto& family : kFamilies) {
    if (family.lower.find(c) != std::u32string_view::npos) return {static_cast<char32_t>(family.base), Case::Lower};
    if (family.upper.find(c) != std::u32string_view::npos) return {static_cast<char32_t>(family.base), Case::Upper};
  }
  // Other Latin-1 letters.
  if (c >= 0xE0 && c <= 0xFF && c != 0xF7) return {c, Case::Lower};
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return {c + 32, Case::Upper};
  return {c, Case::None};
}

bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0; }

// Splits on whitespace and on '('. Everything inside parentheses is dropped, so "A (x y) B" gives
// "A" and "B". A ')' with no open parenthesis stays part of a word.
std::vector<std::u32string> words(std::u32string_view text) {
  std::vector<std::u32string> out;
  std::u32string current;
  int depth = 0;
  for (char32_t c : text) {
    if (c == '(') ++depth;
    if (depth == 0 && !isSpace(c)) current.push_back(c);
    if ((isSpace(c) || c == '(') && !current.empty()) {
      out.push_back(current);
      current.clear();
    }
    if (c == ')' && depth > 0) --depth;
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// "B." or "B": one letter, perhaps with a dot.
bool isInitial(const std::u32string& word) {
  // Case is judged by isUpperLetter, so accented capitals count as initials too.
  return (word.size() == 1 && isUpperLetter(word[0])) || (word.size() == 2 && isUpperLetter(word[0]) && word[1] == '.');
}

}  // namespace

// One output character per input character, so positions in the folded text match the original.
std::u32string foldVietnamese(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) out.push_back(classify(c).first);
  return out;
}

bool isLetter(char32_t c) { return classify(c).second != Case::None; }
bool isUpperLetter(char32_t c) { return classify(c).second == Case::Upper; }
bool isLowerLetter(char32_t c) { return classify(c).second == Case::Lower; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The last word, after dropping trailing initials unless only one word is left. "X Y B." gives
// "Y".
std::string adultGivenName(std::string_view fullName) {
  auto list = words(toCodePoints(fullName));
  while (list.size() > 1 && isInitial(list.back())) list.pop_back();
  return list.empty() ? std::string() : toUtf8(list.back());
}

// At most the last two words. The first of those is dropped when it is exactly one of the four
// listed forms, so "X Thị Y" gives "Y" and "X Y Z" gives "Y Z".
std::string studentGivenName(std::string_view fullName) {
  auto list = words(toCodePoints(fullName));
  if (list.size() > 2) list.erase(list.begin(), list.end() - 2);
  if (list.size() == 2) {
    const std::string first = toUtf8(list.front());
    if (first == "Thị" || first == "thị" || first == "Văn" || first == "văn") list.erase(list.begin());
  }
  std::string out;
  for (const auto& word : list) out += (out.empty() ? "" : " ") + toUtf8(word);
  return out;
}

// The first word, or empty for a name with no words.
std::string familyName(std::string_view fullName) {
  const auto list = words(toCodePoints(fullName));
  return list.empty() ? std::string() : toUtf8(list.front());
}

}  // namespace norvanta::server
