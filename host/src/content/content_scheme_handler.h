#pragma once
// Serves the embedded interface on the host's secure content scheme.
#include <QWebEngineUrlSchemeHandler>

namespace norvanta::host {

class ContentSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  // Must run before the application object exists.
  static void registerScheme();

  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace norvanta::host
