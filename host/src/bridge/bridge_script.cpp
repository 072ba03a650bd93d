/*
 * Builds the command-bridge page script. The bridge source is loaded and patched only on the first
 * call: the origin placeholder becomes the host's content origin, and the channel placeholder
 * becomes the QWebChannel client library. Each call then wraps that cached text in a script
 * injected at document creation, in the page's main world and in the top frame only.
 */
#include "bridge/bridge_script.h"

#include <QFile>
#include <QtGlobal>

#include "rules/app_config.h"

// The bridge's resources live in a static library, so they must be registered by hand.
static void initBridgeResources() { Q_INIT_RESOURCE(bridge); }

namespace norvanta::host {

namespace {
QString readResource(const QString& path) {
  QFile file(path);
  // A missing resource stops the process through qFatal, so there is no empty fallback source.
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
  return QString::fromUtf8(file.readAll());
}
}  // namespace

QWebEngineScript bridgeScript() {
  // Static local initialisation runs this lambda once, and later calls reuse the same patched
  // text.
  static const QString source = [] {
    initBridgeResources();
    QString text = readResource(QStringLiteral(":/norvanta/bridge.js"));
    text.replace(QStringLiteral("/*OWN_ORIGIN*/"),
                 QString::fromUtf8(config::kContentOrigin.data(), static_cast<qsizetype>(config::kContentOrigin.size())));
    text.replace(QStringLiteral("/*QWEBCHANNEL_JS*/"), readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
    return text;
  }();
  QWebEngineScript script;
  script.setName(QStringLiteral("norvanta-command-bridge"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace norvanta::host
