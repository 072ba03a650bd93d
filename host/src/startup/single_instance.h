#pragma once
// One running host per user: a later start hands its argument list to the running one over a
// local socket in the user's runtime folder, then exits.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace norvanta::host {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QString serverName, QObject* parent = nullptr);

  // The socket name for this user: <runtime folder>/<identifier>.sock.
  static QString defaultServerName();

  // True when a running host took the arguments (this process should then exit).
  bool forwardToRunning(const QStringList& arguments) const;
  // Becomes the running host; false when the socket cannot be served.
  bool listen();

 signals:
  void argumentsReceived(const QStringList& arguments);

 private:
  void onConnection();

  QString serverName_;
  QLocalServer server_;
};

}  // namespace norvanta::host
