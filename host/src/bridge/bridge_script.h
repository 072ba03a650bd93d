#pragma once
#include <QWebEngineScript>

namespace norvanta::host {

// The command bridge as a script that runs at document creation, before any page script.
QWebEngineScript bridgeScript();

}  // namespace norvanta::host
