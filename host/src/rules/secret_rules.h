#pragma once
// The only secrets the interface may reach through the host, and the values it may store.
#include <optional>
#include <string_view>

namespace norvanta::host {

inline constexpr std::string_view kSessionTokenSecret = "session-token";
inline constexpr std::string_view kDeviceKeySecret = "device-key";
inline constexpr size_t kSecretMaxBytes = 512;

bool isKnownSecretName(std::string_view name);
bool isAcceptableSecretValue(std::string_view value);

}  // namespace norvanta::host
