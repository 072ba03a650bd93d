#pragma once
// The object a window's page talks to. It knows the window's label, so a page cannot speak for
// another window; every call goes through the host's command table first.
#include <QObject>
#include <QString>

namespace norvanta::host {

class HostCommands;

class CommandBridge : public QObject {
  Q_OBJECT
 public:
  CommandBridge(QString windowLabel, HostCommands& commands, QObject* parent);

  const QString& windowLabel() const { return label_; }

  // Called by the page: `argsJson` is a JSON object; the answer comes as commandFinished.
  Q_INVOKABLE void invoke(int callId, const QString& command, const QString& argsJson);

  void emitEvent(const QString& name, const QString& payloadJson) { emit hostEvent(name, payloadJson); }

 signals:
  void commandFinished(int callId, bool ok, const QString& payload);
  void hostEvent(const QString& name, const QString& payload);

 private:
  QString label_;
  HostCommands& commands_;
};

}  // namespace norvanta::host
