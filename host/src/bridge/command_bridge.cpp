/*
 * Carries page calls into the host's command dispatch and carries answers and host events back as
 * signals. invoke tags each call with this window's label and the page's current top-document
 * address, then hands dispatch a callback. That callback emits commandFinished with the page's
 * call id, so the page can match each answer to its call.
 */
#include "bridge/command_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebEnginePage>

#include "commands/host_commands.h"
#include "rules/link_rules.h"

namespace norvanta::host {

CommandBridge::CommandBridge(QString windowLabel, HostCommands& commands, QWebEnginePage* page)
    : QObject(page), label_(std::move(windowLabel)), commands_(commands), page_(page) {}

void CommandBridge::invoke(int callId, const QString& command, const QString& argsJson) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(argsJson.toUtf8(), &parseError);
  // Arguments that are not a JSON object, unparsable text included, become an empty object, and
  // the command table then reports any required argument as missing.
  const QJsonObject args = doc.isObject() ? doc.object() : QJsonObject{};
  // The answer may arrive after this bridge, a child of the page, is destroyed, so the callback
  // holds a guarded pointer rather than this.
  QPointer<CommandBridge> self(this);
  commands_.dispatch(label_, page_->url().toString(QUrl::FullyEncoded), command, args, [self, callId](const CommandOutcome& outcome) {
    if (!self) return;  // the window closed while the command ran
    if (outcome.ok) {
      emit self->commandFinished(callId, true, jsonText(outcome.value));
    } else {
      emit self->commandFinished(callId, false, outcome.error);
    }
  });
}

void CommandBridge::emitEvent(const QString& name, const QString& payloadJson) {
  // The address is read at emit time, so a page that has navigated away from the host's content
  // gets no events.
  if (!isOwnContentUrl(page_->url().toString(QUrl::FullyEncoded).toStdString())) return;
  emit hostEvent(name, payloadJson);
}

}  // namespace norvanta::host
