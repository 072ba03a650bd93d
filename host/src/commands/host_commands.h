#pragma once
// The commands the interface may call, each checked against the command table (capability and
// arguments) before it runs. Results come back through a callback; secret commands finish later.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace norvanta::host {

namespace capnhat {
class KhoCapNhat;
}

class SecretStore;

struct CommandOutcome {
  bool ok = true;
  QJsonValue value;  // the result when ok
  QString error;     // the refusal text otherwise

  static CommandOutcome success(QJsonValue v = QJsonValue::Null) { return {true, std::move(v), {}}; }
  static CommandOutcome failure(QString e) { return {false, QJsonValue::Null, std::move(e)}; }
};

// A JSON value as compact text (scalars included).
QString jsonText(const QJsonValue& value);

// What the commands need from the rest of the host.
struct HostServices {
  SecretStore* secrets = nullptr;
  // Starts the system browser on a link already validated; answers the system's error text.
  std::function<std::optional<QString>(const QString& url)> openInBrowser;
  // Focuses or creates a second application window; answers an error text on failure.
  std::function<std::optional<QString>(const QString& path, const QString& label, const QString& title)> openWindow;
  std::function<std::optional<QStringList>()> currentLink;
  std::function<std::string()> systemHostName;
  capnhat::KhoCapNhat* updater = nullptr;
};

class HostCommands {
 public:
  explicit HostCommands(HostServices services) : services_(std::move(services)) {}

  // `documentUrl` is the address of the document that made the call.
  void dispatch(const QString& windowLabel, const QString& documentUrl, const QString& command,
                const QJsonObject& args, std::function<void(const CommandOutcome&)> done);

  // The system browser on a web link (the `open_link` command); answers the refusal or error text.
  std::optional<QString> openLink(const QString& url) const;

 private:
  HostServices services_;
};

}  // namespace norvanta::host
