#pragma once
// The running host: profile, content scheme, commands, windows, join links and the single
// instance service, set up in start-up order.
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class QWebEngineProfile;

namespace norvanta::host {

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

 private:
  void onSecondStart(const QStringList& arguments);

  QString language_;
  QStringList arguments_;
  std::optional<QStringList> currentLink_;
  std::atomic<bool> inRoom_{false};

  QWebEngineProfile* profile_ = nullptr;
  ContentSchemeHandler* contentHandler_ = nullptr;
  SecretStore* secrets_ = nullptr;
  std::unique_ptr<HostCommands> commands_;
  WindowRegistry* windows_ = nullptr;
  SingleInstance* singleInstance_ = nullptr;
};

}  // namespace norvanta::host
