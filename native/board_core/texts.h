// The user messages the core answers for a message code (`TEXT`); an unknown code gives "".
#pragma once

#include <string_view>

namespace norvanta::board_core {

std::string_view textFor(std::string_view code);

}  // namespace norvanta::board_core
