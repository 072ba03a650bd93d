/*
 * Provides the product icon to Qt at every exported size and copies the same files into the user's
 * hicolor theme. installFile compares the bytes first and rewrites only missing or changed files.
 * It writes through QSaveFile, so a failed write does not leave a partial icon. Failures are
 * printed and do not stop the caller.
 */
#include "startup/product_icons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <cstdio>

#include "rules/app_config.h"

namespace norvanta::host {

namespace {

// These sizes serve both productIcon and the theme folders, so each needs a matching PNG resource.
constexpr std::array<int, 8> kSizes = {16, 24, 32, 48, 64, 128, 256, 512};

QString resourceOf(int size) { return QStringLiteral(":/norvanta/icons/%1.png").arg(size); }
const QString kScalableResource = QStringLiteral(":/norvanta/icons/norvanta-teacher.svg");

void installFile(const QString& resource, const QString& target) {
  QFile source(resource);
  // A missing resource is skipped without any message.
  if (!source.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = source.readAll();
  QFile existing(target);
  // Identical content is left untouched, so repeated starts do not rewrite the theme.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return;
  // The read handle is closed before the file is replaced.
  existing.close();
  QSaveFile file(target);
  if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
      file.write(bytes) != bytes.size() || !file.commit()) {
    std::fprintf(stderr, "[host] could not install the icon %s: %s\n", qPrintable(target), qPrintable(file.errorString()));
  }
}

}  // namespace

QString productIconName() { return QString::fromUtf8(config::kIdentifier.data(), config::kIdentifier.size()); }

QIcon productIcon() {
  QIcon icon;
  for (int size : kSizes) icon.addFile(resourceOf(size), QSize(size, size));
  return icon;
}

void installProductIcons() {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Without a writable data folder, nothing is installed and nothing is reported.
  if (dataHome.isEmpty()) return;
  const QString theme = dataHome + QStringLiteral("/icons/hicolor/");
  const QString name = productIconName();
  for (int size : kSizes) {
    installFile(resourceOf(size), theme + QStringLiteral("%1x%1/apps/").arg(size) + name + QStringLiteral(".png"));
  }
  installFile(kScalableResource, theme + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg"));
}

}  // namespace norvanta::host
