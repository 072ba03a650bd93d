#include "startup/single_instance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

#include "rules/app_config.h"

namespace norvanta::host {

namespace {
constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 5000;
constexpr qint64 kMaxMessageBytes = 64 * 1024;
}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

QString SingleInstance::defaultServerName() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
  QDir().mkpath(folder);
  return folder + QLatin1Char('/') + QString::fromUtf8(config::kIdentifier.data(), config::kIdentifier.size()) +
         QStringLiteral(".sock");
}

namespace {

// No process serves the socket: there is no socket file, or nobody accepts on it.
bool nobodyServes(QLocalSocket::LocalSocketError error) {
  return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
}

}  // namespace

SingleInstance::Handover SingleInstance::handOver(const QStringList& arguments) const {
  QLocalSocket socket;
  socket.connectToServer(serverName_);
  if (!socket.waitForConnected(kConnectTimeoutMs)) {
    // A busy host may not accept in time; that is not a host that ended.
    return nobodyServes(socket.error()) ? Handover::NoHost : Handover::Unanswered;
  }
  socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
  socket.flush();
  // The running host answers once it has taken the arguments.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerTimeoutMs)) return Handover::Unanswered;
  }
  return socket.readLine().trimmed() == "ok" ? Handover::Taken : Handover::Unanswered;
}

bool SingleInstance::listen() {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(serverName_)) return true;
  // The name is taken. Remove it only when nobody serves it (a host that ended without closing
  // it); a live host, however slow, keeps its socket.
  QLocalSocket probe;
  probe.connectToServer(serverName_);
  if (probe.waitForConnected(kConnectTimeoutMs) || !nobodyServes(probe.error())) return false;
  QLocalServer::removeServer(serverName_);
  return server_.listen(serverName_);
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const auto doc = QJsonDocument::fromJson(socket->readLine());
      QStringList arguments;
      for (const auto& value : doc.array()) arguments << value.toString();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      emit argumentsReceived(arguments);
    });
  }
}

}  // namespace norvanta::host
