#pragma once
#include <QObject>

namespace norvanta::host {

// Turns SIGINT and SIGTERM into a clean quit of the event loop (windows closed, the
// single-instance socket removed) instead of an abrupt end.
void quitOnTerminationSignals();

}  // namespace norvanta::host
