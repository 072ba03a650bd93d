#include "bridge/command_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "commands/host_commands.h"

namespace norvanta::host {

CommandBridge::CommandBridge(QString windowLabel, HostCommands& commands, QObject* parent)
    : QObject(parent), label_(std::move(windowLabel)), commands_(commands) {}

void CommandBridge::invoke(int callId, const QString& command, const QString& argsJson) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(argsJson.toUtf8(), &parseError);
  const QJsonObject args = doc.isObject() ? doc.object() : QJsonObject{};
  QPointer<CommandBridge> self(this);
  commands_.dispatch(label_, command, args, [self, callId](const CommandOutcome& outcome) {
    if (!self) return;  // the window closed while the command ran
    if (outcome.ok) {
      emit self->commandFinished(callId, true, jsonText(outcome.value));
    } else {
      emit self->commandFinished(callId, false, outcome.error);
    }
  });
}

}  // namespace norvanta::host
