// Norvanta Teacher: the desktop host.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "content/content_scheme_handler.h"
#include "rules/app_config.h"
#include "rules/browser_arguments.h"
#include "startup/host_application.h"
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

}  // namespace

int main(int argc, char** argv) {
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

  const QStringList startArguments = QCoreApplication::arguments();
  if (SingleInstance(SingleInstance::defaultServerName()).forwardToRunning(startArguments)) return 0;

  quitOnTerminationSignals();
  HostApplication host(language, startArguments);
  if (const auto error = host.start()) return fatal(*error);
  return app.exec();
}
