/*
 * Appends one event per call: it formats a timestamped line through logLine, echoes it to standard
 * error, and opens the log file in append mode, creating its folder if needed. The file is opened
 * and closed on every call. Any failure is only printed to standard error.
 */
#include "capnhat/qt/update_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "capnhat/rules/update_log_lines.h"

namespace norvanta::host::capnhat {

void UpdateLog::write(std::string_view event, std::string_view detail) {
  const std::string line = logLine(nowMs_(), event, detail);
  std::fprintf(stderr, "[capnhat] %s\n", line.c_str());

  const QString path = QString::fromStdString(filePath_);
  QFile file(path);
  QString error;
  // Creating the folder comes first, so the first event can create the whole log path.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    error = QStringLiteral("cannot create the folder of ") + path;
  } else if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    error = file.errorString();
  } else if (file.write(QByteArray::fromStdString(line + "\n")) < 0 || !file.flush()) {
    error = file.errorString();
  }
  if (!error.isEmpty()) {
    std::fprintf(stderr, "[capnhat] không ghi được file log: %s\n", error.toUtf8().constData());
  }
}

}  // namespace norvanta::host::capnhat
