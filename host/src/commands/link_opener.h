#pragma once
#include <QString>
#include <optional>

namespace norvanta::host {

// Opens a link in the user's default browser with xdg-open, started detached with the link as
// its one argument (never through a shell). Answers the system's error text on failure.
std::optional<QString> openInSystemBrowser(const QString& url);

}  // namespace norvanta::host
