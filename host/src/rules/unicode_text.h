#pragma once
// Small Unicode helpers for the host's text rules (UTF-8 in, code points out).
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::host {

// Decodes UTF-8; every malformed byte becomes U+FFFD so rules never see a partial sequence.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

// The White_Space property (the set a Unicode-aware split or trim uses).
bool isUnicodeWhitespace(char32_t c);
// General category Cc: U+0000–U+001F and U+007F–U+009F.
bool isControl(char32_t c);

// Equal after mapping A–Z to a–z (host names, schemes).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

std::u32string trimWhitespace(std::u32string_view text);
std::vector<std::string> splitOnWhitespace(std::string_view text);

}  // namespace norvanta::host
