/*
 * Runs the host's start-up in one fixed sequence. start() checks the embedded page, reads any join
 * link, claims the single-instance channel and builds the profile and content handler. It then
 * creates the secret store, window registry and updater, wraps them in HostServices for
 * HostCommands, and opens the main window. Later launches arrive through
 * SingleInstance::argumentsReceived into onSecondStart. An update's restart request only records
 * the executable and ends the event loop; main reads restartExecutable() afterwards.
 */
#include "startup/host_application.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineProfile>

#include <vector>

#include "bridge/command_bridge.h"
#include "capnhat/install/package_installer.h"
#include "capnhat/qt/kho_cap_nhat.h"
#include "capnhat/qt/updater_setup.h"
#include "commands/host_commands.h"
#include "commands/link_opener.h"
#include "commands/secret_store.h"
#include "content/content_scheme_handler.h"
#include "content/embedded_content.h"
#include "rules/app_config.h"
#include "rules/link_rules.h"
#include "startup/product_icons.h"
#include "startup/scheme_registration.h"
#include "startup/single_instance.h"
#include "web/content_lookup.h"
#include "window/renderer_watchdog.h"
#include "window/window_registry.h"

namespace norvanta::host {

namespace {

// The length is passed explicitly, so string_views without a terminating null convert correctly.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::optional<QStringList> deepLinkFrom(const QStringList& arguments) {
  std::vector<std::string> list;
  for (const auto& a : arguments) list.push_back(a.toStdString());
  const auto link = deepLinkOf(list, config::kDeepLinkSchemes);
  if (!link) return std::nullopt;
  // The link is wrapped in a one-element list so it can be broadcast directly as a JSON array.
  return QStringList{QString::fromStdString(*link)};
}

}  // namespace

HostApplication::HostApplication(QString language, QStringList arguments)
    : language_(std::move(language)), arguments_(std::move(arguments)) {}

HostApplication::~HostApplication() {
  // windows_ stays null when start() failed before creating it. This runs in the destructor body,
  // before commands_ is destroyed, so closing windows still find their commands.
  if (windows_ != nullptr) windows_->deleteAll();
}

std::optional<QString> HostApplication::start() {
  // Configuration and embedded content.
  if (!EmbeddedContent::contains("/index.html")) return QStringLiteral("nội dung giao diện bị thiếu");
  // This is recorded before any window exists, so the main window's first currentLink call already
  // sees a link from the command line.
  currentLink_ = deepLinkFrom(arguments_);

  // Single instance and join links.
  singleInstance_ = new SingleInstance(SingleInstance::defaultServerName(), this);
  // A failed listen ends start-up before the profile or any window is created.
  if (!singleInstance_->listen()) return QStringLiteral("không mở được kênh chạy một phiên bản");
  connect(singleInstance_, &SingleInstance::argumentsReceived, this, &HostApplication::onSecondStart);

  // Profile with persistent storage under the per-user data folder.
  profile_ = new QWebEngineProfile(QStringLiteral("default"), this);
  profile_->setHttpAcceptLanguage(language_);
  contentHandler_ = new ContentSchemeHandler(this);
  // The handler is installed before the main window opens, so the start page's content-scheme URL
  // can load.
  profile_->installUrlSchemeHandler(qtext(config::kContentScheme).toUtf8(), contentHandler_);

  // Commands.
  secrets_ = new SecretStore(qtext(config::kIdentifier), this);
  windows_ = new WindowRegistry(profile_, nullptr, this);
  HostServices services;
  services.secrets = secrets_;
  services.openInBrowser = openInSystemBrowser;
  // Every extra window uses the app-window sizes, and this callback never reports an error.
  services.openWindow = [this](const QString& path, const QString& label, const QString& title) -> std::optional<QString> {
    windows_->open({label, path, title, {config::kAppWindowWidth, config::kAppWindowHeight},
                    {config::kAppWindowMinWidth, config::kAppWindowMinHeight}});
    return std::nullopt;
  };
  // Each call returns the link held at that moment, so a link delivered later by a second start is
  // visible.
  services.currentLink = [this] { return currentLink_; };
  services.systemHostName = [] { return QHostInfo::localHostName().toStdString(); };
  auto updaterSetup = capnhat::updaterSetupFromEnvironment(QCoreApplication::applicationDirPath().toStdString());
  applicationData_ = QString::fromStdString(updaterSetup.applicationData);
  updaterSetup.emitProgress = [this](const QJsonObject& progress) {
    windows_->broadcast(QStringLiteral("norvanta://cap-nhat"), QString::fromUtf8(QJsonDocument(progress).toJson(QJsonDocument::Compact)));
  };
  // Nothing is started here. The loop exits with 0, and main starts the executable only after the
  // process has released its windows and sockets.
  updaterSetup.restart = [this](const QString& executable) {
    restartExecutable_ = executable;
    QCoreApplication::exit(0);
  };
  updater_ = new capnhat::KhoCapNhat(std::move(updaterSetup), this);
  services.updater = updater_;
  commands_ = std::make_unique<HostCommands>(std::move(services));
  windows_->setCommands(commands_.get());
  // The updater drops any state it keeps for a closed window's label.
  connect(windows_, &WindowRegistry::windowClosed, this,
          [this](const QString& label) { updater_->forgetWindow(label.toStdString()); });

  // Main window.
  AppWindow* main = windows_->open({qtext(config::kMainWindowLabel), qtext(web::kStartPage),
                                    qtext(config::kMainWindowTitle),
                                    {config::kMainWindowWidth, config::kMainWindowHeight},
                                    {config::kMainWindowMinWidth, config::kMainWindowMinHeight}});
  new RendererWatchdog(main->page());

  // Registration runs other programs: it starts with the event loop and never holds it.
  QTimer::singleShot(0, this, &HostApplication::registerWithDesktop);
  return std::nullopt;
}

void HostApplication::registerWithDesktop() {
  installProductIcons();
  // Launchers start the installed current version once an update is in place.
  const auto executable = capnhat::launcherExecutable(applicationData_.toStdString(),
                                                      QCoreApplication::applicationFilePath().toStdString(),
                                                      config::kVersion);
  // Each scheme is registered separately, so each failure emits its own startFailed.
  for (auto scheme : config::kDeepLinkSchemes) {
    registerDeepLinkScheme(qtext(scheme), QString::fromStdString(executable.string()), productIconName(), this,
                           [this](std::optional<QString> error) {
                             if (error) emit startFailed(*error);
                           });
  }
}

void HostApplication::onSecondStart(const QStringList& arguments) {
  // A start without a join link still brings the main window forward.
  if (auto link = deepLinkFrom(arguments)) {
    currentLink_ = link;
    windows_->broadcast(QStringLiteral("new_link"), jsonText(QJsonArray::fromStringList(*link)));
  }
  // find returns null once the main window has been closed.
  if (auto* main = windows_->find(qtext(config::kMainWindowLabel))) main->bringToFront();
}

}  // namespace norvanta::host
