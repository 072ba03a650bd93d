#pragma once
// Which windows may call the host, and how a requested window label is made safe.
#include <string>
#include <string_view>

namespace norvanta::host {

// `main` and `groups-*` windows hold the capability; no other label may call the host.
bool windowMayCallHost(std::string_view label);

// Every character outside [a-zA-Z0-9-] becomes "-".
std::string sanitizeWindowLabel(std::string_view label);

}  // namespace norvanta::host
