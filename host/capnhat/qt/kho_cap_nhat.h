#pragma once
// The host's self-updater: checks the release manifest, downloads and verifies the package,
// installs it beside the running client and restarts — never while the interface is in a room.
// One per process; every command answers through its callback, network problems included.
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "capnhat/qt/update_log.h"
#include "capnhat/rules/minisign_signature.h"
#include "capnhat/rules/release_manifest.h"
#include "capnhat/rules/room_presence.h"
#include "capnhat/rules/update_log_lines.h"
#include "capnhat/rules/updater_settings.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace norvanta::host::capnhat {

struct KhoCapNhatSetup {
  std::optional<UpdaterSettings> settings;  // no updater section: the updater is off
  std::string currentVersion;
  std::string applicationData;  // installed versions go below it
  std::string logFile;
  std::function<std::int64_t()> nowMs;
  std::function<void(const QJsonObject& progress)> emitProgress;  // to every window
  std::function<void(const QString& executable)> restart;         // ends this process, starts that one
  std::chrono::milliseconds restartDelay{800};
};

class KhoCapNhat : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(const QJsonObject& result)>;

  explicit KhoCapNhat(KhoCapNhatSetup setup, QObject* parent = nullptr);
  ~KhoCapNhat() override;

  bool enabled() const { return setup_.settings.has_value(); }
  const std::string& currentVersion() const { return setup_.currentVersion; }

  void check(Done done);
  void install(Done done);
  // A window reports whether it shows a class room; a closed window is forgotten.
  void setInRoom(std::string_view window, bool inRoom) {
    rooms_.set(window, inRoom);
    inRoom_.store(rooms_.any());
  }
  void forgetWindow(std::string_view window) {
    rooms_.forget(window);
    inRoom_.store(rooms_.any());
  }

 private:
  struct Disabled {};
  struct Failed {
    std::string text;
  };
  using CheckOutcome = std::variant<Disabled, NoUpdate, Release, Failed>;
  using Fetched = std::variant<QByteArray, std::string>;  // the body, or the failure

  struct Prepared {
    MinisignPublicKey key;
    QList<QSslCertificate> authorities;
  };

  void runCheck(std::function<void(CheckOutcome)> done);
  void fetchManifest(Prepared prepared, size_t endpoint, std::string lastError, std::function<void(CheckOutcome)> done);
  std::variant<Prepared, std::string> prepare() const;
  void download(const Release& release, Done done);
  void verifyAndInstall(const Release& release, QByteArray package, Done done);
  void finishInstall(const Release& release, std::variant<QString, std::string> installed, Done done);
  QNetworkReply* get(const std::string& url, const QList<QSslCertificate>& authorities, bool binary);
  void emitProgress(const char* phase, const std::optional<std::string>& version, std::uint64_t downloaded,
                    std::optional<std::uint64_t> total, std::optional<UpdateErrorCode> code);
  void fail(UpdateErrorCode code, const char* event, const std::string& text, const std::optional<std::string>& version,
            Done done);

  KhoCapNhatSetup setup_;
  UpdateLog log_;
  QNetworkAccessManager* network_;
  std::atomic<bool> installing_{false};
  RoomPresence rooms_;  // the command handler's thread only
  std::atomic<bool> inRoom_{false};
  std::optional<Release> pending_;
  std::optional<Prepared> preparedForInstall_;
};

}  // namespace norvanta::host::capnhat
