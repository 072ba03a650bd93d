// Norvanta Teacher: the desktop host.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capnhat/install/detached_start.h"
#include "content/content_scheme_handler.h"
#include "rules/app_config.h"
#include "rules/browser_arguments.h"
#include "startup/host_application.h"
#include "startup/product_icons.h"
#include "startup/single_instance.h"
#include "startup/termination_signals.h"

using namespace norvanta::host;

namespace {

constexpr const char* kStartFailure = "Không khởi động được Norvanta Teacher";

int fatal(const QString& detail) {
  const QString message = QString::fromUtf8(kStartFailure) + QStringLiteral(": ") + detail;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && !qEnvironmentVariableIsSet("NORVANTA_NO_DIALOGS")) {
    QMessageBox::critical(nullptr, QString::fromUtf8(config::kProductName.data(), config::kProductName.size()), message);
  }
  return 1;
}

// Runs the host until its last window closes; `restart` names the installed update to start next.
int runHost(int argc, char** argv, std::optional<QString>& restart) {
  // The web view's browser arguments: the user's language choice is kept, else Vietnamese.
  const std::string variable(kBrowserArgumentsVariable);
  const char* current = std::getenv(variable.c_str());
  const std::string arguments = rewriteBrowserArguments(current ? std::optional<std::string>(current) : std::nullopt);
  setenv(variable.c_str(), arguments.c_str(), 1);
  const QString language = QString::fromStdString(browserLanguageOf(arguments).value_or("vi"));
  QLocale::setDefault(QLocale(language));

  // Chromium's sandbox cannot run as root; the engine refuses to start unless told.
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  flags += " --lang=" + language.toUtf8();
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  ContentSchemeHandler::registerScheme();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName(QString::fromUtf8(config::kIdentifier.data(), config::kIdentifier.size()));
  QCoreApplication::setApplicationVersion(QString::fromUtf8(config::kVersion.data(), config::kVersion.size()));
  // Every window and the task switcher show the product's icon; the desktop entry names it too.
  QApplication::setWindowIcon(productIcon());
  QGuiApplication::setDesktopFileName(QString::fromUtf8(config::kDeepLinkSchemes[0].data(), config::kDeepLinkSchemes[0].size()));

  const QStringList startArguments = QCoreApplication::arguments();
  switch (SingleInstance(SingleInstance::defaultServerName()).handOver(startArguments)) {
    case SingleInstance::Handover::Taken: return 0;
    case SingleInstance::Handover::Unanswered: return fatal(QStringLiteral("ứng dụng đang chạy nhưng chưa trả lời, hãy thử lại sau giây lát"));
    case SingleInstance::Handover::NoHost: break;
  }

  quitOnTerminationSignals();
  HostApplication host(language, startArguments);
  QObject::connect(&host, &HostApplication::startFailed, &app, [](const QString& reason) {
    fatal(reason);
    QCoreApplication::exit(1);
  });
  if (const auto error = host.start()) return fatal(*error);
  const int exitCode = app.exec();
  restart = host.restartExecutable();
  return exitCode;
}

// The variables this process changes for its web view, as they were when it started.
struct StartEnvironment {
  std::vector<std::pair<std::string, std::optional<std::string>>> values;

  static StartEnvironment capture(std::initializer_list<std::string> names) {
    StartEnvironment e;
    for (const auto& name : names) {
      const char* value = std::getenv(name.c_str());
      e.values.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    return e;
  }
  void restore() const {
    for (const auto& [name, value] : values) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto environment = StartEnvironment::capture(
      {std::string(kBrowserArgumentsVariable), "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX"});
  std::optional<QString> restart;
  const int exitCode = runHost(argc, argv, restart);
  // An installed update starts once this client has let go of everything it held (windows, the
  // web engine and its debugging port, the single-instance socket), with the same arguments and
  // the environment this one was given.
  if (restart) {
    environment.restore();
    if (const auto error = capnhat::startDetached(restart->toStdString(), arguments)) {
      std::fprintf(stderr, "[capnhat] không mở lại được %s: %s\n", restart->toLocal8Bit().constData(), error->c_str());
    }
  }
  return exitCode;
}
