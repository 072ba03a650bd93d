#pragma once
// One application window: a web view on the host's content with the command bridge of its label.
#include <QString>
#include <QWebEngineView>

namespace norvanta::host {

class CommandBridge;
class HostCommands;

struct WindowSpec {
  QString label;
  QString path;  // inside the host's content: "/index.html", "/lop/42/nhom"
  QString title;
  QSize size;
  QSize minimumSize;
};

class AppWindow : public QWebEngineView {
  Q_OBJECT
 public:
  AppWindow(const WindowSpec& spec, QWebEngineProfile* profile, HostCommands& commands);

  const QString& label() const { return label_; }
  CommandBridge* bridge() const { return bridge_; }

  // Un-minimises, raises and gives the window the keyboard focus.
  void bringToFront();

 private:
  void answerPermission(const QUrl& origin, QWebEnginePage::Feature feature);

  QString label_;
  CommandBridge* bridge_ = nullptr;
};

}  // namespace norvanta::host
