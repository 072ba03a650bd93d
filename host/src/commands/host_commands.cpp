/*
 * Runs the interface's commands once the command table has cleared the call. dispatch first asks
 * refusalOf, passing a lookup that maps each named argument to its JSON kind, and then branches on
 * the command name. Most branches answer through done at once. Secret and update commands hand a
 * callback to the secret store or the updater, which answer later. Everything that touches the
 * system comes from the HostServices given at construction.
 */
#include "commands/host_commands.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>

#include "capnhat/qt/kho_cap_nhat.h"
#include "commands/secret_store.h"
#include "rules/command_table.h"
#include "rules/device_label.h"
#include "rules/link_rules.h"
#include "rules/secret_rules.h"
#include "rules/window_capability.h"

namespace norvanta::host {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Anything Qt does not classify as one of the five kinds, Undefined included, counts as Null,
// which the table treats as a missing argument.
JsonKind kindOf(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Bool: return JsonKind::Boolean;
    case QJsonValue::Double: return JsonKind::Number;
    case QJsonValue::String: return JsonKind::String;
    case QJsonValue::Array: return JsonKind::Array;
    case QJsonValue::Object: return JsonKind::Object;
    default: return JsonKind::Null;
  }
}

}  // namespace

// QJsonDocument serialises only arrays and objects, so the value is wrapped in a one-element array
// and the first and last bytes are cut off: 3 becomes [3] and then 3, and "a" keeps its quotes.
QString jsonText(const QJsonValue& value) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

std::optional<QString> HostCommands::openLink(const QString& url) const {
  // The table only checks that url is a string, so the link itself is checked here before the
  // browser is started.
  if (!isOpenableLink(url.toStdString())) return text(errors::kInvalidLink);
  return services_.openInBrowser(url);
}

void HostCommands::dispatch(const QString& windowLabel, const QString& documentUrl, const QString& command,
                            const QJsonObject& args, std::function<void(const CommandOutcome&)> done) {
  const std::string name = command.toStdString();
  const std::string label = windowLabel.toStdString();
  const std::string document = documentUrl.toStdString();
  // Capturing args by reference is sound because refusalOf uses the lookup only before dispatch
  // continues.
  const auto refusal = refusalOf({label, document}, name, [&args](std::string_view key) -> std::optional<JsonKind> {
    const auto it = args.constFind(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    if (it == args.constEnd()) return std::nullopt;
    return kindOf(*it);
  });
  // Returning the void call of done ends dispatch as soon as the refusal is answered.
  if (refusal) return done(CommandOutcome::failure(QString::fromStdString(*refusal)));

  // A missing or non-string argument reads as an empty string, but the table has already required
  // the declared ones.
  const auto arg = [&args](const char* key) { return args.value(QLatin1String(key)).toString(); };

  if (name == "device_info") {
    // The environment name is preferred, and deviceLabel falls back to the system host name when
    // it is unset or blank.
    const char* computerName = std::getenv("COMPUTERNAME");
    const std::string computer = deviceLabel(computerName ? std::optional<std::string>(computerName) : std::nullopt,
                                          services_.systemHostName);
    return done(CommandOutcome::success(QJsonObject{{"platform", "linux"}, {"name", QString::fromStdString(computer)}}));
  }
  if (name == "open_link") {
    if (const auto error = openLink(arg("url"))) return done(CommandOutcome::failure(*error));
    return done(CommandOutcome::success());
  }
  if (name == "secret_get" || name == "secret_set" || name == "secret_delete") {
    // The value is checked before the name, so a call with both wrong is refused for its value.
    if (name == "secret_set" && !isAcceptableSecretValue(arg("value").toStdString())) {
      return done(CommandOutcome::failure(text(errors::kInvalidSecretValue)));
    }
    const QString secret = arg("name");
    if (!isKnownSecretName(secret.toStdString())) return done(CommandOutcome::failure(text(errors::kInvalidSecretName)));
    // done is copied into finish because the store answers after dispatch has returned. A read
    // with nothing stored answers null.
    auto finish = [done](const SecretStore::Result& r) {
      if (!r.ok) return done(CommandOutcome::failure(r.error));
      done(CommandOutcome::success(r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null)));
    };
    if (name == "secret_get") return services_.secrets->read(secret, finish);
    if (name == "secret_set") return services_.secrets->write(secret, arg("value"), finish);
    return services_.secrets->remove(secret, finish);
  }
  if (name == "share_surface") {
    const QString surface = arg("surface");
    // Only these two exact strings are accepted, and nothing else is done with the surface here.
    if (surface != "screen" && surface != "window") return done(CommandOutcome::failure(text(errors::kInvalidShareSurface)));
    return done(CommandOutcome::success());
  }
  if (name == "update_set_in_room") {
    // The in-room flag is recorded against the calling window's label.
    services_.updater->setInRoom(label, args.value(QLatin1String("inRoom")).toBool());
    return done(CommandOutcome::success());
  }
  if (name == "update_check" || name == "update_install") {
    // Update problems are results with a code, never a failed command.
    auto answer = [done](const QJsonObject& result) { done(CommandOutcome::success(result)); };
    if (name == "update_check") return services_.updater->check(answer);
    return services_.updater->install(answer);
  }
  if (name == "current_link") {
    const auto link = services_.currentLink();
    // With no current link the answer is null; otherwise it is the link's parts as a string array.
    return done(CommandOutcome::success(link ? QJsonValue(QJsonArray::fromStringList(*link)) : QJsonValue(QJsonValue::Null)));
  }
  if (name == "open_window") {
    const QString path = arg("path");
    if (!isAppWindowPath(path.toStdString())) return done(CommandOutcome::failure(text(errors::kInvalidWindowPath)));
    // A bad label is sanitised rather than refused, while a path outside the host's own content is
    // refused.
    const QString label = QString::fromStdString(sanitizeWindowLabel(arg("label").toStdString()));
    if (const auto error = services_.openWindow(path, label, arg("title"))) return done(CommandOutcome::failure(*error));
    return done(CommandOutcome::success());
  }
  // Reached only by a name that the command table lists but no branch here handles; it answers
  // with the same unknown-command text as the table.
  done(CommandOutcome::failure(QStringLiteral("không có lệnh ") + command));
}

}  // namespace norvanta::host
