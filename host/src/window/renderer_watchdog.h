#pragma once
// Reloads a window whose renderer died or stopped answering, at most three times in any 60 s.
// The web engine reports a dead renderer itself; a hung one is noticed by a heartbeat script
// that no longer answers.
#include <QObject>
#include <QTimer>
#include <QWebEnginePage>
#include <chrono>

#include "rules/crash_record.h"

namespace norvanta::host {

class RendererWatchdog : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kHeartbeatInterval{5000};
  static constexpr std::chrono::milliseconds kUnresponsiveAfter{15000};

  explicit RendererWatchdog(QWebEnginePage* page);

 private:
  void onTerminated(QWebEnginePage::RenderProcessTerminationStatus status);
  void heartbeat();
  void onFailure(RendererFailure kind);

  QWebEnginePage* page_;
  CrashRecord record_;
  QTimer timer_;
  bool loaded_ = false;
  quint64 sent_ = 0;
  quint64 answered_ = 0;
  CrashRecord::Clock::time_point oldestUnanswered_{};
};

}  // namespace norvanta::host
