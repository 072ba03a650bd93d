/*
 * Hands a link to xdg-open as a detached process, with all three standard streams on the null
 * device. The host neither waits for the process nor reads its output, and only a failure to start
 * is reported.
 */
#include "commands/link_opener.h"

#include <QProcess>

namespace norvanta::host {

std::optional<QString> openInSystemBrowser(const QString& url) {
  QProcess process;
  process.setProgram(QStringLiteral("xdg-open"));
  process.setArguments({url});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) return process.errorString();
  return std::nullopt;
}

}  // namespace norvanta::host
