#pragma once
// The host's static application configuration, fixed at build time.
#include <array>
#include <string_view>

namespace norvanta::host::config {

inline constexpr std::string_view kProductName = "Norvanta Teacher";
inline constexpr std::string_view kVersion = "1.0.0";
// Names the per-user data folder and is the service name of the stored secrets.
inline constexpr std::string_view kIdentifier = "vn.norvanta.edu.classroom";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Norvanta — Lớp học";
inline constexpr int kMainWindowWidth = 1366;
inline constexpr int kMainWindowHeight = 820;
inline constexpr int kMainWindowMinWidth = 1024;
inline constexpr int kMainWindowMinHeight = 700;

// Second application windows (the groups page).
inline constexpr int kAppWindowWidth = 1100;
inline constexpr int kAppWindowHeight = 760;
inline constexpr int kAppWindowMinWidth = 900;
inline constexpr int kAppWindowMinHeight = 600;

inline constexpr std::array<std::string_view, 1> kDeepLinkSchemes = {"norvanta-teacher"};

// The interface is served from a secure custom scheme of the host's own.
inline constexpr std::string_view kContentScheme = "norvanta-app";
inline constexpr std::string_view kContentHost = "localhost";
inline constexpr std::string_view kContentOrigin = "norvanta-app://localhost";
inline constexpr std::string_view kStartUrl = "norvanta-app://localhost/index.html";

}  // namespace norvanta::host::config
