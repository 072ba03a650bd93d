/*
 * Drives update checks and installs as chains of callbacks on the object's own thread. runCheck
 * validates the settings through prepare, and fetchManifest tries the endpoints in order; a
 * Release verdict is stored in pending_, with its key and certificates in preparedForInstall_.
 * install guards with installing_ and inRoom_, runs a fresh check, and then download fills a
 * shared buffer. verifyAndInstall checks the signature and unpacks on the global thread pool, and
 * each step returns here through a queued invokeMethod guarded by a QPointer. Failures go through
 * fail, which logs, emits an "error" phase, clears installing_ and answers the caller.
 */
#include "capnhat/qt/kho_cap_nhat.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "capnhat/install/package_installer.h"
#include "capnhat/rules/download_progress.h"

namespace norvanta::host::capnhat {

namespace {

// setTransferTimeout aborts a request when no data moves for this many milliseconds.
constexpr int kTransferTimeoutMs = 30'000;

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QJsonObject status(const char* name) { return QJsonObject{{"status", name}}; }

QJsonObject errorResult(UpdateErrorCode code) {
  return QJsonObject{{"status", "ERROR"}, {"code", qtext(codeName(code))}};
}

// A failure of the request itself, or of its HTTP status; nullopt when the answer is usable.
std::optional<std::string> replyFailure(QNetworkReply* reply, const char* statusText) {
  // The HTTP status is checked before Qt's error, so a 503 reply gives "…status: 503" rather than
  // Qt's generic error text.
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (code.isValid() && (code.toInt() < 200 || code.toInt() > 299)) return statusText + std::to_string(code.toInt());
  if (reply->error() != QNetworkReply::NoError) return reply->errorString().toStdString();
  return std::nullopt;
}

}  // namespace

// log_ is built from setup_.logFile, which works only because setup_ is declared before log_.
// network_ has this object as its parent, so it is deleted with it.
KhoCapNhat::KhoCapNhat(KhoCapNhatSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), log_(setup_.logFile, setup_.nowMs),
      network_(new QNetworkAccessManager(this)) {}

KhoCapNhat::~KhoCapNhat() = default;

void KhoCapNhat::emitProgress(const char* phase, const std::optional<std::string>& version, std::uint64_t downloaded,
                              std::optional<std::uint64_t> total, std::optional<UpdateErrorCode> code) {
  if (!setup_.emitProgress) return;
  // Absent values are sent as JSON null, so every progress object carries all five keys.
  setup_.emitProgress(QJsonObject{
      {"phase", phase},
      {"version", version ? QJsonValue(qtext(*version)) : QJsonValue(QJsonValue::Null)},
      {"downloaded", static_cast<double>(downloaded)},
      {"total", total ? QJsonValue(static_cast<double>(*total)) : QJsonValue(QJsonValue::Null)},
      {"code", code ? QJsonValue(qtext(codeName(*code))) : QJsonValue(QJsonValue::Null)},
  });
}

std::variant<KhoCapNhat::Prepared, std::string> KhoCapNhat::prepare() const {
  const UpdaterSettings& settings = *setup_.settings;
  for (const auto& endpoint : settings.endpoints) {
    // Any endpoint that is not https rejects the whole setup before any request is made.
    if (!isHttpsUrl(endpoint)) return "the endpoint is not an https URL: " + endpoint;
  }
  Prepared prepared;
  const auto key = parseMinisignPublicKey(settings.publicKey);
  if (const auto* failure = std::get_if<SignatureFailure>(&key)) return failure->text;
  prepared.key = std::get<MinisignPublicKey>(key);
  if (!settings.caCertificateFile.empty()) {
    // The certificate file is optional, but if it is named it must yield at least one PEM
    // certificate.
    prepared.authorities = QSslCertificate::fromPath(qtext(settings.caCertificateFile), QSsl::Pem);
    if (prepared.authorities.isEmpty()) return "no certificate could be read from " + settings.caCertificateFile;
  }
  return prepared;
}

QNetworkReply* KhoCapNhat::get(const std::string& url, const QList<QSslCertificate>& authorities, bool binary) {
  QNetworkRequest request(QUrl(qtext(url)));
  request.setTransferTimeout(kTransferTimeoutMs);
  // This policy follows redirects but never from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (binary) request.setRawHeader("Accept", "application/octet-stream");
  if (!authorities.isEmpty()) {
    // The extra authorities are added to the default trust store; they do not replace it.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(authorities);
    request.setSslConfiguration(ssl);
  }
  return network_->get(request);
}

// --- check ----------------------------------------------------------------------------------

void KhoCapNhat::runCheck(std::function<void(CheckOutcome)> done) {
  if (!enabled()) return done(Disabled{});
  log_.write("CHECK_START", detail::current(setup_.currentVersion));
  emitProgress("checking", std::nullopt, 0, std::nullopt, std::nullopt);

  // An empty endpoint list counts as disabled, not as a failure, but it is logged.
  if (setup_.settings->endpoints.empty()) {
    log_.write("CHECK_RESULT", detail::kNoEndpoints);
    return done(Disabled{});
  }
  auto prepared = prepare();
  if (const auto* problem = std::get_if<std::string>(&prepared)) {
    log_.write("CHECK_ERROR", *problem);
    return done(Failed{*problem});
  }
  fetchManifest(std::get<Prepared>(std::move(prepared)), 0, {}, std::move(done));
}

void KhoCapNhat::fetchManifest(Prepared prepared, size_t endpoint, std::string lastError,
                               std::function<void(CheckOutcome)> done) {
  const auto& endpoints = setup_.settings->endpoints;
  // Once every endpoint has failed, the error of the last one tried is reported. For example, if
  // two endpoints both fail, the second one's text is used.
  if (endpoint >= endpoints.size()) {
    log_.write("CHECK_ERROR", lastError);
    return done(Failed{lastError});
  }
  QNetworkReply* reply = get(endpoints[endpoint], prepared.authorities, false);
  // Each reply's lambda holds its own copy of prepared; the lambda is mutable so it can move that
  // copy into the next attempt.
  connect(reply, &QNetworkReply::finished, this, [this, reply, prepared, endpoint, done = std::move(done)]() mutable {
    // deleteLater is used because the reply must not be deleted inside its own finished handler.
    reply->deleteLater();
    if (auto failure = replyFailure(reply, "Manifest request failed with status: ")) {
      // The next endpoint may still answer.
      return fetchManifest(std::move(prepared), endpoint + 1, *failure, std::move(done));
    }
    const QByteArray body = reply->readAll();
    const ManifestVerdict verdict = evaluateManifest(std::string_view(body.constData(), static_cast<size_t>(body.size())),
                                                     setup_.currentVersion);
    // A bad manifest ends the check at once; only request and status failures move on to the next
    // endpoint.
    if (const auto* error = std::get_if<ManifestError>(&verdict)) {
      log_.write("CHECK_ERROR", error->text);
      return done(Failed{error->text});
    }
    if (std::holds_alternative<NoUpdate>(verdict)) {
      log_.write("CHECK_RESULT", detail::noUpdate(setup_.currentVersion));
      return done(NoUpdate{});
    }
    const Release& release = std::get<Release>(verdict);
    log_.write("UPDATE_AVAILABLE", detail::available(setup_.currentVersion, release.version, release.forceUpdate));
    // download and verifyAndInstall read these two members later; they come from the same check
    // that produced this Release.
    pending_ = release;
    preparedForInstall_ = std::move(prepared);
    done(release);
  });
}

void KhoCapNhat::check(Done done) {
  runCheck([this, done = std::move(done)](CheckOutcome outcome) {
    if (std::holds_alternative<Disabled>(outcome)) return done(status("DISABLED"));
    if (std::holds_alternative<Failed>(outcome)) return done(errorResult(UpdateErrorCode::CheckFailed));
    const QString current = qtext(setup_.currentVersion);
    if (std::holds_alternative<NoUpdate>(outcome)) {
      return done(QJsonObject{{"status", "NO_UPDATE"}, {"currentVersion", current}});
    }
    const Release& release = std::get<Release>(outcome);
    done(QJsonObject{{"status", "UPDATE_AVAILABLE"},
                     {"currentVersion", current},
                     {"version", qtext(release.version)},
                     {"notes", release.notes ? QJsonValue(qtext(*release.notes)) : QJsonValue(QJsonValue::Null)},
                     {"forceUpdate", release.forceUpdate}});
  });
}

// --- install --------------------------------------------------------------------------------

void KhoCapNhat::fail(UpdateErrorCode code, const char* event, const std::string& text,
                      const std::optional<std::string>& version, Done done) {
  log_.write(event, detail::failure(code, text));
  emitProgress("error", version, 0, std::nullopt, code);
  installing_.store(false);
  done(errorResult(code));
}

void KhoCapNhat::install(Done done) {
  if (!enabled()) return done(status("DISABLED"));
  if (inRoom_.load()) {
    log_.write("UPDATE_BLOCKED_IN_ROOM", detail::kBeforeDownload);
    emitProgress("blocked", std::nullopt, 0, std::nullopt, std::nullopt);
    return done(status("UPDATE_BLOCKED_IN_ROOM"));
  }
  // exchange returns the previous value, so a second install started while one runs is refused and
  // leaves the flag set.
  if (installing_.exchange(true)) {
    log_.write("INSTALL_SKIPPED", detail::kAlreadyInstalling);
    return done(status("ALREADY_INSTALLING"));
  }
  // Each install runs a new check, so the download uses the latest manifest rather than an earlier
  // answer.
  runCheck([this, done = std::move(done)](CheckOutcome outcome) {
    if (std::holds_alternative<Disabled>(outcome)) {
      installing_.store(false);
      return done(status("DISABLED"));
    }
    if (std::holds_alternative<NoUpdate>(outcome)) {
      installing_.store(false);
      return done(status("NO_UPDATE"));
    }
    if (std::holds_alternative<Failed>(outcome)) {
      // A failed re-check passes through fail, which clears installing_; the other two outcomes
      // clear it here.
      return fail(UpdateErrorCode::CheckFailed, "INSTALL_ERROR", std::string(detail::kRecheckFailed), std::nullopt, done);
    }
    // A Release outcome comes only after fetchManifest has set pending_, so dereferencing it here
    // is backed by that step.
    download(*pending_, done);
  });
}

void KhoCapNhat::download(const Release& release, Done done) {
  log_.write("DOWNLOAD_START", detail::version(release.version));
  emitProgress("downloading", release.version, 0, std::nullopt, std::nullopt);

  QNetworkReply* reply = get(release.url, preparedForInstall_->authorities, true);
  // Both reply handlers share these through shared_ptr, because the handlers outlive this
  // function.
  auto buffer = std::make_shared<QByteArray>();
  auto progress = std::make_shared<std::optional<DownloadProgress>>();

  connect(reply, &QNetworkReply::readyRead, this, [this, reply, buffer, progress, version = release.version] {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Bodies of error replies are neither buffered nor counted.
    if (code.isValid() && (code.toInt() < 200 || code.toInt() > 299)) return;  // reported when finished
    // The tracker is created on the first usable chunk. Its total comes from Content-Length, or is
    // left unknown when that header is missing or negative.
    if (!*progress) {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      const qlonglong total = length.isValid() ? length.toLongLong() : -1;
      progress->emplace(total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    buffer->append(chunk);
    DownloadProgress& tracker = **progress;
    const auto step = tracker.add(static_cast<std::uint64_t>(chunk.size()));
    if (step.notify) emitProgress("downloading", version, tracker.downloaded(), tracker.total(), std::nullopt);
    if (step.logPercent) {
      log_.write("DOWNLOAD_PROGRESS", detail::progress(*step.logPercent, tracker.downloaded(), *tracker.total()));
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, buffer, release, done = std::move(done)] {
    reply->deleteLater();
    if (auto failure = replyFailure(reply, "Download request failed with status: ")) {
      return fail(UpdateErrorCode::DownloadFailed, "DOWNLOAD_ERROR", *failure, release.version, done);
    }
    // Reads whatever arrived after the last readyRead before handing the whole package on.
    buffer->append(reply->readAll());
    verifyAndInstall(release, std::move(*buffer), done);
  });
}

void KhoCapNhat::verifyAndInstall(const Release& release, QByteArray package, Done done) {
  // Verifying and unpacking take a moment on a large package: both run off the window's thread.
  // The in-room check between them runs back on this thread.
  const MinisignPublicKey key = preparedForInstall_->key;
  QPointer<KhoCapNhat> self(this);
  QThreadPool::globalInstance()->start([self, key, release, package = std::move(package), done]() mutable {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package.constData()), static_cast<size_t>(package.size()));
    auto verdict = verifyMinisign(bytes, release.signature, key);
    QMetaObject::invokeMethod(self, [self, verdict = std::move(verdict), release, package = std::move(package), done]() mutable {
      // If the updater is gone, the result is dropped and done is not called.
      if (!self) return;
      KhoCapNhat& updater = *self;
      if (const auto* failure = std::get_if<SignatureFailure>(&verdict)) {
        return updater.fail(UpdateErrorCode::SignatureInvalid, "DOWNLOAD_ERROR", failure->text, release.version, done);
      }
      updater.log_.write("DOWNLOAD_COMPLETE", detail::complete(release.version, static_cast<std::uint64_t>(package.size())));
      // The room state is checked again after the slow download and verification, before anything
      // is written to disk.
      if (updater.inRoom_.load()) {
        updater.log_.write("UPDATE_BLOCKED_IN_ROOM", detail::kAfterDownload);
        updater.emitProgress("blocked", release.version, 0, std::nullopt, std::nullopt);
        updater.installing_.store(false);
        return done(status("UPDATE_BLOCKED_IN_ROOM"));
      }
      updater.log_.write("INSTALL_START", detail::version(release.version));
      updater.emitProgress("installing", release.version, static_cast<std::uint64_t>(package.size()),
                           static_cast<std::uint64_t>(package.size()), std::nullopt);
      // The path is copied for the worker for the same reason the key is.
      const std::string data = updater.setup_.applicationData;
      QThreadPool::globalInstance()->start([self, release, package = std::move(package), data, done]() mutable {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package.constData()), static_cast<size_t>(package.size()));
        const auto result = installPackage(bytes, release.version, data);
        // The variant holds either the executable path to restart into or the failure text.
        std::variant<QString, std::string> installed;
        if (const auto* ok = std::get_if<InstalledPackage>(&result)) {
          installed = QString::fromStdString(ok->executable.string());
        } else {
          installed = std::get<InstallFailure>(result).text;
        }
        QMetaObject::invokeMethod(self, [self, release, installed, done] {
          if (self) self->finishInstall(release, installed, done);
        }, Qt::QueuedConnection);
      });
    }, Qt::QueuedConnection);
  });
}

void KhoCapNhat::finishInstall(const Release& release, std::variant<QString, std::string> installed, Done done) {
  if (const auto* problem = std::get_if<std::string>(&installed)) {
    return fail(UpdateErrorCode::InstallFailed, "INSTALL_ERROR", *problem, release.version, done);
  }
  log_.write("INSTALL_SUCCESS", detail::version(release.version));
  emitProgress("success", release.version, 0, std::nullopt, std::nullopt);
  log_.write("RESTART", detail::version(release.version));
  // installing_ and pending_ are cleared before the answer, so a new check or install can start
  // right away.
  installing_.store(false);
  pending_.reset();
  done(QJsonObject{{"status", "INSTALLED"}, {"version", qtext(release.version)}});
  // The interface shows its restarting message for a moment before this process ends.
  const QString executable = std::get<QString>(installed);
  // The timer has this object as its context, so the restart does not fire if the updater is
  // destroyed first. The default delay is 800 ms.
  QTimer::singleShot(setup_.restartDelay, this, [this, executable] {
    if (setup_.restart) setup_.restart(executable);
  });
}

}  // namespace norvanta::host::capnhat
