#pragma once
// Which paths inside an update package may be written: relative, inside the package's folder.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta::host::capnhat {

// The entry's path without a leading "./" and trailing "/", or nullopt when it is absolute, empty,
// climbs with "..", or holds a NUL or a backslash.
std::optional<std::string> safeEntryPath(std::string_view path);

}  // namespace norvanta::host::capnhat
