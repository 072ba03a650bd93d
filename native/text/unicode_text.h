#pragma once
// Character classes and splitting for rules that read text by code point.
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace norvanta::text {

// The White_Space property (the set a Unicode-aware split or trim uses).
bool isUnicodeWhitespace(char32_t c);
// General category Cc: U+0000–U+001F and U+007F–U+009F.
bool isControl(char32_t c);

// A–Z mapped to a–z, every other byte kept (header values, host names, schemes, codes).
char asciiLower(char c);
std::string asciiLower(std::string_view text);
// Equal after mapping A–Z to a–z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

std::u32string trimWhitespace(std::u32string_view text);
std::vector<std::string> splitOnWhitespace(std::string_view text);

}  // namespace norvanta::text
