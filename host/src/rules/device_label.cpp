/*
 * Turns the computer name, or the host name when that is blank, into a label people can read.
 * Trailing .local suffixes are stripped, control characters dropped, and the rest cut to the
 * maximum length and trimmed. A fixed text stands in when nothing is left, and a system-generated
 * name is wrapped in a descriptive text.
 */
#include "rules/device_label.h"

#include <array>
#include <string_view>

#include "text/unicode_text.h"

namespace norvanta::host {

namespace {

bool isAsciiAlnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool startsWithIgnoringAsciiCase(std::u32string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char32_t c = text[i];
    // Only ASCII lowercase is folded to uppercase, and the prefixes are uppercase, so "desktop-"
    // matches "DESKTOP-".
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c != static_cast<char32_t>(prefix[i])) return false;
  }
  return true;
}

// A name the system generated ("DESKTOP-7Q2ABCD"), which people do not recognise.
bool isGeneratedName(std::u32string_view name) {
  constexpr std::array<std::string_view, 3> kPrefixes = {"DESKTOP-", "LAPTOP-", "WIN-"};
  for (auto prefix : kPrefixes) {
    // At least one character must follow the prefix, and all of them must be ASCII letters or
    // digits: "WIN-AB12" counts, while "WIN-" and "WIN-my pc" do not.
    if (!startsWithIgnoringAsciiCase(name, prefix) || name.size() <= prefix.size()) continue;
    bool alnum = true;
    for (char32_t c : name.substr(prefix.size())) alnum = alnum && isAsciiAlnum(c);
    if (alnum) return true;
  }
  return false;
}

}  // namespace

std::string deviceLabel(const std::optional<std::string>& computerName,
                        const std::function<std::string()>& hostName) {
  std::u32string name = text::trimWhitespace(text::decodeUtf8(computerName.value_or("")));
  // hostName is called only when the computer name is missing or only whitespace.
  if (name.empty()) name = text::trimWhitespace(text::decodeUtf8(hostName()));

  static const std::u32string kLocal = U".local";
  while (name.ends_with(kLocal)) name.resize(name.size() - kLocal.size());

  std::u32string kept;
  for (char32_t c : name) {
    if (!text::isControl(c)) kept.push_back(c);
    // The limit counts kept code points, so dropped control characters do not use up the length.
    if (kept.size() == kDeviceLabelMaxChars) break;
  }
  // Trimmed again because cutting at the limit can leave trailing whitespace.
  kept = text::trimWhitespace(kept);

  if (kept.empty()) return "Máy tính";
  const std::string label = text::encodeUtf8(kept);
  if (isGeneratedName(kept)) return "Máy tính Windows (" + label + ")";
  return label;
}

}  // namespace norvanta::host
