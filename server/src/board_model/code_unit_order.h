// String order by UTF-16 code unit, the order every client sorts z-keys and ids in, applied to
// the UTF-8 strings the server holds.
#pragma once

#include <string_view>

namespace norvanta::collab {

// a < b as UTF-16 code-unit sequences. Bytes that are not valid UTF-8 compare as themselves.
bool lessByCodeUnit(std::string_view a, std::string_view b);

}  // namespace norvanta::collab
