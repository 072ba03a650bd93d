#include "auth/vietnamese_text.h"

#include <array>
#include <vector>

namespace norvanta::server {

std::u32string toCodePoints(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string toUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// Every precomposed Vietnamese letter, lower and upper case, with its base letter.
struct Family {
  char base;
  std::u32string_view lower;
  std::u32string_view upper;
};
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
  return (word.size() == 1 && isUpperLetter(word[0])) || (word.size() == 2 && isUpperLetter(word[0]) && word[1] == '.');
}

}  // namespace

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

std::string adultGivenName(std::string_view fullName) {
  auto list = words(toCodePoints(fullName));
  while (list.size() > 1 && isInitial(list.back())) list.pop_back();
  return list.empty() ? std::string() : toUtf8(list.back());
}

std::string familyName(std::string_view fullName) {
  const auto list = words(toCodePoints(fullName));
  return list.empty() ? std::string() : toUtf8(list.front());
}

}  // namespace norvanta::server
