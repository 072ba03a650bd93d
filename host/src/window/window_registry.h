#pragma once
// The host's open windows by label: creation, focus, and events to every window.
#include <QMap>
#include <QObject>
#include <QPointer>
#include <optional>

#include "window/app_window.h"

namespace norvanta::host {

class WindowRegistry : public QObject {
  Q_OBJECT
 public:
  WindowRegistry(QWebEngineProfile* profile, HostCommands* commands, QObject* parent = nullptr)
      : QObject(parent), profile_(profile), commands_(commands) {}

  void setCommands(HostCommands* commands) { commands_ = commands; }

  AppWindow* find(const QString& label) const;
  // Creates the window, or focuses it when one with that label is already open.
  AppWindow* open(const WindowSpec& spec);
  void broadcast(const QString& event, const QString& payloadJson) const;
  // Deletes every window now (their pages must go before the profile they use).
  void deleteAll();

 signals:
  // A window is gone (closed, or deleted with the rest).
  void windowClosed(const QString& label);

 private:
  QWebEngineProfile* profile_;
  HostCommands* commands_;
  QMap<QString, QPointer<AppWindow>> windows_;
};

}  // namespace norvanta::host
