#pragma once
// The web view's extra browser arguments: the user's own choice of language is kept, otherwise
// the web view is told to run in Vietnamese.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::host {

inline constexpr std::string_view kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The value the variable is set to at start, given its current value (nullopt when unset).
std::string rewriteBrowserArguments(const std::optional<std::string>& current);

// The language named by the first "--lang=" argument, if any ("" for a bare "--lang=").
std::optional<std::string> browserLanguageOf(std::string_view arguments);

}  // namespace norvanta::host
