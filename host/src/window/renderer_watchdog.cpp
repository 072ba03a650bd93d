/*
 * Watches one page for a dead or hung renderer. Every heartbeat tick runs a trivial script and
 * numbers it in sent_; the script's answer raises answered_. oldestUnanswered_ marks when the
 * renderer last had no pending heartbeats. Both kinds of failure pass through CrashRecord, which
 * decides whether a reload happens.
 */
#include "window/renderer_watchdog.h"

#include <QPointer>
#include <QWebEngineScript>

namespace norvanta::host {

RendererWatchdog::RendererWatchdog(QWebEnginePage* page) : QObject(page), page_(page) {
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { onTerminated(status); });
  connect(page, &QWebEnginePage::loadStarted, this, [this] { loaded_ = false; });
  connect(page, &QWebEnginePage::loadFinished, this, [this] {
    loaded_ = true;
    // Heartbeats sent to the previous document stop counting once the new one has loaded.
    answered_ = sent_;
  });
  timer_.setInterval(kHeartbeatInterval);
  connect(&timer_, &QTimer::timeout, this, &RendererWatchdog::heartbeat);
  timer_.start();
}

void RendererWatchdog::onTerminated(QWebEnginePage::RenderProcessTerminationStatus status) {
  // A clean exit is the engine closing the page, not a failure.
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  onFailure(RendererFailure::ProcessExited);
}

void RendererWatchdog::heartbeat() {
  if (!loaded_) return;
  const auto now = CrashRecord::Clock::now();
  // Example: the renderer hangs after the tick at t=0 (oldest=0, heartbeat 1 sent). The ticks at 5
  // s and 10 s see a pending heartbeat under 15 s old, and the tick at 15 s reports the renderer
  // unresponsive.
  if (answered_ < sent_ && now - oldestUnanswered_ >= kUnresponsiveAfter) {
    answered_ = sent_;
    onFailure(RendererFailure::ProcessUnresponsive);
    return;
  }
  if (answered_ == sent_) oldestUnanswered_ = now;
  const quint64 id = ++sent_;
  // The answer may arrive after the watchdog is gone; the QPointer makes the callback a no-op
  // then.
  QPointer<RendererWatchdog> self(this);
  page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self, id](const QVariant&) {
    if (self && id > self->answered_) self->answered_ = id;
  });
}

void RendererWatchdog::onFailure(RendererFailure kind) {
  if (record_.shouldReload(kind, CrashRecord::Clock::now())) {
    // Heartbeats pause until the reloaded page finishes loading.
    loaded_ = false;
    page_->triggerAction(QWebEnginePage::Reload);
  }
}

}  // namespace norvanta::host
