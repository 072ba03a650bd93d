/*
 * Decides the web view's extra browser arguments at start. An existing --lang choice leaves the
 * value untouched, an unset or empty value is replaced by the default arguments, and Vietnamese is
 * then appended.
 */
#include "rules/browser_arguments.h"

#include "text/unicode_text.h"

namespace norvanta::host {

namespace {
constexpr std::string_view kLangPrefix = "--lang=";
}

std::optional<std::string> browserLanguageOf(std::string_view arguments) {
  for (const auto& token : text::splitOnWhitespace(arguments)) {
    if (token.size() >= kLangPrefix.size() && token.starts_with(kLangPrefix)) {
      return token.substr(kLangPrefix.size());
    }
  }
  return std::nullopt;
}

std::string rewriteBrowserArguments(const std::optional<std::string>& current) {
  const std::string value = current.value_or("");
  if (browserLanguageOf(value)) return value;
  const std::string base = value.empty() ? std::string(kDefaultBrowserArguments) : value;
  // For example, unset gives the defaults plus " --lang=vi", "--foo" gives "--foo --lang=vi", and
  // "--lang=en" is returned as it is.
  return base + " --lang=vi";
}

}  // namespace norvanta::host
