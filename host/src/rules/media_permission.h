#pragma once
// Microphone and camera are granted without asking only to the host's own content.
#include <string_view>

namespace norvanta::host {

enum class PermissionKind { Microphone, Camera, Other };

// `uri` is the requesting origin. The host's content is reached as http(s)://<content host> on
// other platforms and through the host's own content scheme here; both count.
bool grantsMediaSilently(PermissionKind kind, std::string_view uri,
                         std::string_view contentHost, std::string_view contentScheme);

}  // namespace norvanta::host
