/*
 * Builds the updater setup from environment variables and build constants. The running version
 * comes from the VERSION file beside the executable, falling back to the compiled-in version. The
 * data, log and settings paths all come from the same getenv lookup.
 */
#include "capnhat/qt/updater_setup.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "capnhat/install/package_installer.h"
#include "capnhat/qt/built_in_updater.h"
#include "rules/app_config.h"

namespace norvanta::host::capnhat {

KhoCapNhatSetup updaterSetupFromEnvironment(const std::string& executableFolder) {
  const EnvironmentLookup env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  KhoCapNhatSetup setup;
  setup.currentVersion = runningVersion(executableFolder, config::kVersion);
  setup.applicationData = applicationDataPath(env, config::kIdentifier);
  setup.logFile = logFilePath(env, config::kIdentifier);
  setup.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };

  // The settings file, when there is one, overrides what the build carries.
  const std::string path = settingsFilePath(env, config::kIdentifier);
  QFile file(QString::fromStdString(path));
  // With no settings file, the built-in endpoints and key are used.
  if (!file.exists()) {
    setup.settings = builtInUpdaterSettings(kBuiltInUpdaterEndpoints, kBuiltInUpdaterPublicKey);
    return setup;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "[capnhat] cannot read %s: %s\n", path.c_str(), file.errorString().toUtf8().constData());
    // An unreadable or invalid settings file leaves settings empty, which turns the updater off;
    // it does not fall back to the built-in settings.
    return setup;
  }
  const QByteArray text = file.readAll();
  auto parsed = parseUpdaterSettings(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  if (const auto* error = std::get_if<SettingsError>(&parsed)) {
    std::fprintf(stderr, "[capnhat] %s: %s\n", path.c_str(), error->text.c_str());
    return setup;
  }
  // A parsed file can still hold no updater section; in that case settings is nullopt and the
  // updater is off.
  setup.settings = std::get<std::optional<UpdaterSettings>>(std::move(parsed));
  return setup;
}

}  // namespace norvanta::host::capnhat
