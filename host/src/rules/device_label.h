#pragma once
// The human-readable name of this computer shown in the sign-in device list.
#include <functional>
#include <optional>
#include <string>

namespace norvanta::host {

inline constexpr size_t kDeviceLabelMaxChars = 60;

// `computerName` is the COMPUTERNAME variable (nullopt when unset); `hostName` is asked only
// when that is blank and answers "" when the system cannot tell.
std::string deviceLabel(const std::optional<std::string>& computerName,
                        const std::function<std::string()>& hostName);

}  // namespace norvanta::host
