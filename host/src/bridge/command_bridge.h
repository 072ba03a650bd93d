#pragma once
// The object a window's page talks to. It knows the window's label and reads the address of the
// page's top document (the one frame the channel reaches) at each call, so a page cannot speak
// for another window or another origin; every call goes through the host's command table first.
#include <QObject>
#include <QString>

class QWebEnginePage;

namespace norvanta::host {

class HostCommands;

class CommandBridge : public QObject {
  Q_OBJECT
 public:
  CommandBridge(QString windowLabel, HostCommands& commands, QWebEnginePage* page);

  const QString& windowLabel() const { return label_; }

  // Called by the page: `argsJson` is a JSON object; the answer comes as commandFinished.
  Q_INVOKABLE void invoke(int callId, const QString& command, const QString& argsJson);

  // Sends a host event to the page, when it shows the host's own content.
  void emitEvent(const QString& name, const QString& payloadJson);

 signals:
  void commandFinished(int callId, bool ok, const QString& payload);
  void hostEvent(const QString& name, const QString& payload);

 private:
  QString label_;
  HostCommands& commands_;
  QWebEnginePage* page_;
};

}  // namespace norvanta::host
