#pragma once
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace norvanta::host {

// Registers the join-link scheme for the current user: a desktop entry (with the product's icon)
// that starts `executable` with the link, made the default handler through xdg-mime. The entry is
// written at once; xdg-mime runs without blocking the event loop and `done` gets the error text,
// if any, once it has ended. `context` owns the running process.
void registerDeepLinkScheme(const QString& scheme, const QString& executable, const QString& iconName,
                            QObject* context, std::function<void(std::optional<QString>)> done);

}  // namespace norvanta::host
