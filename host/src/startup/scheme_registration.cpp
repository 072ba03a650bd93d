/*
 * Makes the executable the current user's handler for a URL scheme. It writes a hidden desktop
 * entry whose MimeType is x-scheme-handler/<scheme>, then runs "xdg-mime default" on that entry.
 * The `done` callback is called exactly once. If the folder or file cannot be written, it is
 * called synchronously. Otherwise it is called later, on the first of: the process finishing,
 * failing to start, or a 15-second time-out.
 */
#include "startup/scheme_registration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include "rules/app_config.h"

namespace norvanta::host {

namespace {

constexpr int kXdgMimeTimeoutMs = 15000;

// Desktop-entry quoting of one Exec argument.
QString quoteExecArgument(QString value) {
  // Backslash is escaped first, so the backslashes added for quotes, backticks and dollars are not
  // doubled again.
  value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  value.replace(QLatin1Char('`'), QStringLiteral("\\`"));
  value.replace(QLatin1Char('$'), QStringLiteral("\\$"));
  // "%" starts a field code in Exec, so a literal percent is doubled: "/opt/a%b" becomes
  // "/opt/a%%b" inside quotes.
  value.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + value + QLatin1Char('"');
}

}  // namespace

void registerDeepLinkScheme(const QString& scheme, const QString& executable, const QString& iconName,
                            QObject* context, std::function<void(std::optional<QString>)> done) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) return done(QStringLiteral("không tạo được thư mục ứng dụng"));
  const QString fileName = scheme + QStringLiteral(".desktop");

  // Exec passes the quoted executable followed by %u, so the opened URL arrives as a single
  // argument.
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=%1\n"
                            "Exec=%2 %u\n"
                            "Icon=%3\n"
                            "Terminal=false\n"
                            "NoDisplay=true\n"
                            "MimeType=x-scheme-handler/%4;\n")
                            .arg(QString::fromUtf8(config::kProductName.data(), config::kProductName.size()),
                                 quoteExecArgument(executable), iconName, scheme);
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
  // earlier entry intact.
  QSaveFile file(folder + QLatin1Char('/') + fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
    return done(QStringLiteral("không ghi được %1: %2").arg(file.fileName(), file.errorString()));
  }

  // Answered once: by the process's end, its failure to start, or the time-out.
  auto* xdgMime = new QProcess(context);
  // All three signal handlers share this slot. Clearing it on the first answer makes later answers
  // do nothing.
  auto finish = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
  auto answer = [xdgMime, finish](std::optional<QString> error) {
    if (!*finish) return;
    auto callback = std::move(*finish);
    *finish = nullptr;
    // Signals are disconnected before kill(), so killing the process cannot trigger a second
    // finished-based answer.
    xdgMime->disconnect();
    if (xdgMime->state() != QProcess::NotRunning) xdgMime->kill();
    xdgMime->deleteLater();
    callback(std::move(error));
  };
  QObject::connect(xdgMime, &QProcess::errorOccurred, xdgMime, [xdgMime, answer](QProcess::ProcessError error) {
    // Only a failure to start is answered here. A crash or non-zero exit is reported by the
    // finished handler.
    if (error == QProcess::FailedToStart) answer(QStringLiteral("không chạy được xdg-mime: ") + xdgMime->errorString());
  });
  QObject::connect(xdgMime, &QProcess::finished, xdgMime, [xdgMime, answer](int exitCode, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || exitCode != 0) {
      return answer(QStringLiteral("xdg-mime lỗi: ") + QString::fromLocal8Bit(xdgMime->readAllStandardError()).trimmed());
    }
    answer(std::nullopt);
  });
  // The timer uses xdgMime as its context, so it is dropped once the process object is deleted
  // after an earlier answer.
  QTimer::singleShot(kXdgMimeTimeoutMs, xdgMime, [answer] { answer(QStringLiteral("xdg-mime không trả lời")); });
  xdgMime->start(QStringLiteral("xdg-mime"),
                 {QStringLiteral("default"), fileName, QStringLiteral("x-scheme-handler/") + scheme});
}

}  // namespace norvanta::host
