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

  enum class Handover {
    Taken,       // the running host took the arguments: this process ends
    NoHost,      // nothing serves the socket: this process becomes the host
    Unanswered,  // a host is there but did not answer in time: it is alive, this process ends
  };
  Handover handOver(const QStringList& arguments) const;

  // Becomes the running host; false when the socket cannot be served, or another host holds it.
  // Only a socket that refuses connections (left by a host that ended) is removed.
  bool listen();

 signals:
  void argumentsReceived(const QStringList& arguments);

 private:
  void onConnection();

  QString serverName_;
  QLocalServer server_;
};

}  // namespace norvanta::host
