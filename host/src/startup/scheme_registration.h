#pragma once
#include <QString>
#include <optional>

namespace norvanta::host {

// Registers the join-link scheme for the current user: a desktop entry that starts this
// executable with the link, made the default handler through xdg-mime. Answers an error text.
std::optional<QString> registerDeepLinkScheme(const QString& scheme, const QString& executable);

}  // namespace norvanta::host
