#pragma once
// The running host: profile, content scheme, commands, windows, join links and the single
// instance service, set up in start-up order.
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QWebEngineProfile;

namespace norvanta::host {

namespace capnhat {
class KhoCapNhat;
}

class ContentSchemeHandler;
class HostCommands;
class SecretStore;
class SingleInstance;
class WindowRegistry;

class HostApplication : public QObject {
  Q_OBJECT
 public:
  HostApplication(QString language, QStringList arguments);
  ~HostApplication() override;

  // Runs start-up; answers the reason when it failed (the host then ends).
  std::optional<QString> start();

  // The installed version to start once this process has ended, when an update asked for it.
  const std::optional<QString>& restartExecutable() const { return restartExecutable_; }

 signals:
  // A start-up step that finishes once the event loop runs failed; the host then ends.
  void startFailed(const QString& reason);

 private:
  void onSecondStart(const QStringList& arguments);
  // The product's icons and the join-link scheme, for the current user.
  void registerWithDesktop();

  QString language_;
  QStringList arguments_;
  std::optional<QStringList> currentLink_;
  std::optional<QString> restartExecutable_;
  QString applicationData_;

  QWebEngineProfile* profile_ = nullptr;
  ContentSchemeHandler* contentHandler_ = nullptr;
  SecretStore* secrets_ = nullptr;
  capnhat::KhoCapNhat* updater_ = nullptr;
  std::unique_ptr<HostCommands> commands_;
  WindowRegistry* windows_ = nullptr;
  SingleInstance* singleInstance_ = nullptr;
};

}  // namespace norvanta::host
