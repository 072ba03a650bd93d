#pragma once
// A window's page. Its top document stays on the host's own content: a web link it is sent to
// opens in the system browser instead, and every other address is refused. Pages never open
// windows of their own (second windows come from the `open_window` command).
#include <QWebEnginePage>
#include <functional>

namespace norvanta::host {

class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // `openInBrowser` takes a web link the page tried to show (validated again by its taker).
  AppPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> openInBrowser, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  // Loads nothing outside the own content; answers whether the top document may go to `url`.
  bool routeTopNavigation(const QUrl& url);

  std::function<void(const QUrl&)> openInBrowser_;
  QUrl lastOwnUrl_;
};

}  // namespace norvanta::host
