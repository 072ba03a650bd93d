#include "window/app_page.h"

#include <QWebEngineNewWindowRequest>
#include <cstdio>

#include "rules/link_rules.h"

namespace norvanta::host {

AppPage::AppPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> openInBrowser, QObject* parent)
    : QWebEnginePage(profile, parent), openInBrowser_(std::move(openInBrowser)) {
  // A link with a target, window.open(): never a window of the page's choosing.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { routeTopNavigation(request.requestedUrl()); });
  // The engine commits a few addresses without asking (about:blank); the window goes back to
  // the last own document it showed.
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    if (isOwnContentUrl(url.toString(QUrl::FullyEncoded).toStdString())) {
      lastOwnUrl_ = url;
    } else if (lastOwnUrl_.isValid()) {
      std::fprintf(stderr, "[host] left the own content for %s; going back\n", qPrintable(url.toString().left(200)));
      load(lastOwnUrl_);
    }
  });
}

bool AppPage::routeTopNavigation(const QUrl& url) {
  const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
  switch (topNavigationOf(address)) {
    case TopNavigation::Load: return true;
    case TopNavigation::OpenInBrowser: openInBrowser_(url); return false;
    case TopNavigation::Refuse: break;
  }
  std::fprintf(stderr, "[host] refused to show %s\n", address.substr(0, 200).c_str());
  return false;
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // Frames inside the page are held by the content security policy; they never reach the bridge.
  if (!isMainFrame) return true;
  return routeTopNavigation(url);
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace norvanta::host
