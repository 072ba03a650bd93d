/*
 * Decides what happens to URLs seen by the host. isOpenableLink and isOwnContentUrl each test one
 * kind of URL, and topNavigationOf tries them in that order. deepLinkOf uses the same strict
 * scheme parser to pick a join link out of a start's arguments.
 */
#include "rules/link_rules.h"

#include "rules/app_config.h"
#include "text/unicode_text.h"

namespace norvanta::host {

bool isOpenableLink(std::string_view url) {
  // The length limit is checked on raw bytes before any decoding, so an oversized input is never
  // scanned.
  if (url.size() > kMaxOpenLinkBytes) return false;
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  for (char32_t c : text::decodeUtf8(url)) {
    if (text::isControl(c) || text::isUnicodeWhitespace(c)) return false;
  }
  return true;
}

namespace {


// The scheme of an absolute URL (lower-cased), or nullopt when the text is not one.
std::optional<std::string> urlScheme(std::string_view text) {
  const auto colon = text.find(':');
  // A leading colon, as in ":x", has an empty scheme and is not a URL.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Only the first character must be a letter; later ones may also be digits, "+", "-" or ".".
    // For example, "Web+X1:" yields "web+x1".
    const bool allowed = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!allowed) return std::nullopt;
    scheme.push_back(text::asciiLower(c));
  }
  // The whole text is checked, not just the scheme, so a space anywhere makes it "not a URL".
  for (char32_t c : text::decodeUtf8(text)) {
    if (text::isControl(c) || text::isUnicodeWhitespace(c)) return std::nullopt;
  }
  return scheme;
}

}  // namespace

bool isOwnContentUrl(std::string_view url) {
  const auto scheme = urlScheme(url);
  if (!scheme || *scheme != config::kContentScheme) return false;
  const auto rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return false;
  // When none of "/?#" follows, find_first_of gives npos and substr clamps, so the authority runs
  // to the end. A "user@" part or ":port" stays inside it and fails the comparison.
  const auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  return text::equalsIgnoringAsciiCase(authority, config::kContentHost);
}

TopNavigation topNavigationOf(std::string_view url) {
  // Own content is tested first, so a content URL never reaches the browser branch.
  if (isOwnContentUrl(url)) return TopNavigation::Load;
  if (isOpenableLink(url)) return TopNavigation::OpenInBrowser;
  return TopNavigation::Refuse;
}

std::optional<std::string> deepLinkOf(const std::vector<std::string>& arguments,
                                      std::span<const std::string_view> schemes) {
  // Element 0 is the program path. Any extra argument disqualifies the start.
  if (arguments.size() != 2) return std::nullopt;
  const auto scheme = urlScheme(arguments[1]);
  if (!scheme) return std::nullopt;
  for (auto registered : schemes) {
    // The parsed scheme is lower-cased, so only lower-case entries in `schemes` can ever match.
    if (*scheme == registered) return arguments[1];
  }
  return std::nullopt;
}

}  // namespace norvanta::host
