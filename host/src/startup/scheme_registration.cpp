#include "startup/scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "rules/app_config.h"

namespace norvanta::host {

namespace {

// Desktop-entry quoting of one Exec argument.
QString quoteExecArgument(QString value) {
  value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  value.replace(QLatin1Char('`'), QStringLiteral("\\`"));
  value.replace(QLatin1Char('$'), QStringLiteral("\\$"));
  value.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + value + QLatin1Char('"');
}

}  // namespace

std::optional<QString> registerDeepLinkScheme(const QString& scheme, const QString& executable) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) return QStringLiteral("không tạo được thư mục ứng dụng");
  const QString fileName = scheme + QStringLiteral(".desktop");

  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=%1\n"
                            "Exec=%2 %u\n"
                            "Terminal=false\n"
                            "NoDisplay=true\n"
                            "MimeType=x-scheme-handler/%3;\n")
                            .arg(QString::fromUtf8(config::kProductName.data(), config::kProductName.size()),
                                 quoteExecArgument(executable), scheme);
  QSaveFile file(folder + QLatin1Char('/') + fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
    return QStringLiteral("không ghi được %1: %2").arg(file.fileName(), file.errorString());
  }

  QProcess xdgMime;
  xdgMime.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("default"), fileName, QStringLiteral("x-scheme-handler/") + scheme});
  if (!xdgMime.waitForStarted(5000)) return QStringLiteral("không chạy được xdg-mime: ") + xdgMime.errorString();
  if (!xdgMime.waitForFinished(15000)) {
    xdgMime.kill();
    return QStringLiteral("xdg-mime không trả lời");
  }
  if (xdgMime.exitStatus() != QProcess::NormalExit || xdgMime.exitCode() != 0) {
    return QStringLiteral("xdg-mime lỗi: ") + QString::fromLocal8Bit(xdgMime.readAllStandardError()).trimmed();
  }
  return std::nullopt;
}

}  // namespace norvanta::host
