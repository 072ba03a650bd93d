/*
 * Builds one window. It makes an AppPage that hands refused web links to HostCommands::openLink,
 * and a CommandBridge published on a QWebChannel as "norvantaHost". It injects the bridge script
 * and then loads the spec's path under the start URL. Permission requests from the page go to
 * answerPermission. There, media rules may grant a request without asking, but only in the main
 * window; every other request is asked of the person.
 */
#include "window/app_window.h"

#include <QMessageBox>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <cstdio>

#include "bridge/bridge_script.h"
#include "bridge/command_bridge.h"
#include "commands/host_commands.h"
#include "rules/app_config.h"
#include "rules/media_permission.h"
#include "window/app_page.h"

namespace norvanta::host {

namespace {

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Only the two single-device captures map to a kind. The combined audio-video feature is split
// into both kinds by answerPermission, and every other feature becomes Other.
PermissionKind permissionKindOf(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return PermissionKind::Microphone;
    case QWebEnginePage::MediaVideoCapture: return PermissionKind::Camera;
    default: return PermissionKind::Other;
  }
}

// Gives the feature's name for the prompt text. Both desktop capture features share one name, and
// any unlisted feature gets the generic one.
QString featureName(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return QStringLiteral("micrô");
    case QWebEnginePage::MediaVideoCapture: return QStringLiteral("máy ảnh");
    case QWebEnginePage::MediaAudioVideoCapture: return QStringLiteral("micrô và máy ảnh");
    case QWebEnginePage::Geolocation: return QStringLiteral("vị trí");
    case QWebEnginePage::Notifications: return QStringLiteral("thông báo");
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture: return QStringLiteral("chia sẻ màn hình");
    default: return QStringLiteral("quyền truy cập");
  }
}

}  // namespace

AppWindow::AppWindow(const WindowSpec& spec, QWebEngineProfile* profile, HostCommands& commands)
    : label_(spec.label) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(spec.title);
  resize(spec.size);
  setMinimumSize(spec.minimumSize);

  // The callback holds `commands` by reference, so the HostCommands passed in must outlive the
  // page. A link that fails to open is only logged.
  auto* page = new AppPage(
      profile,
      [&commands](const QUrl& url) {
        if (const auto error = commands.openLink(url.toString(QUrl::FullyEncoded))) {
          std::fprintf(stderr, "[host] could not open %s: %s\n", qPrintable(url.toString()), qPrintable(*error));
        }
      },
      this);
  // The bridge and the channel are children of the page, so they are deleted with it.
  bridge_ = new CommandBridge(label_, commands, page);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("norvantaHost"), bridge_);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
  page->scripts().insert(bridgeScript());
  connect(page, &QWebEnginePage::featurePermissionRequested, this, &AppWindow::answerPermission);
  connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
  setPage(page);

  // Only the path of the start URL is replaced. For example, a spec path "/lop/42/nhom" keeps the
  // scheme and host of kStartUrl.
  QUrl url(qtext(config::kStartUrl));
  url.setPath(spec.path);
  load(url);
}

void AppWindow::bringToFront() {
  // A minimised window is restored first; show, raise and activate then bring it forward.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
}

void AppWindow::answerPermission(const QUrl& origin, QWebEnginePage::Feature feature) {
  // Silent grants are limited to the window with the main window label; every other window always
  // asks.
  const bool own = label_ == qtext(config::kMainWindowLabel);
  const auto originText = origin.toString().toStdString();
  // For the combined feature, both microphone and camera must each be silently grantable. If only
  // the camera is not, the person is asked about both.
  const bool silent =
      (feature == QWebEnginePage::MediaAudioVideoCapture
           ? grantsMediaSilently(PermissionKind::Microphone, originText, config::kContentHost, config::kContentScheme) &&
                 grantsMediaSilently(PermissionKind::Camera, originText, config::kContentHost, config::kContentScheme)
           : grantsMediaSilently(permissionKindOf(feature), originText, config::kContentHost, config::kContentScheme));
  if (own && silent) {
    page()->setFeaturePermission(origin, feature, QWebEnginePage::PermissionGrantedByUser);
    return;
  }
  // Everything else is the person's decision, as a browser would ask it.
  const auto answer = QMessageBox::question(
      this, windowTitle(),
      QStringLiteral("%1 muốn dùng %2 của máy này. Cho phép?").arg(origin.host().isEmpty() ? origin.toString() : origin.host(), featureName(feature)));
  // Any answer other than Yes denies the feature.
  page()->setFeaturePermission(origin, feature,
                               answer == QMessageBox::Yes ? QWebEnginePage::PermissionGrantedByUser
                                                          : QWebEnginePage::PermissionDeniedByUser);
}

}  // namespace norvanta::host
