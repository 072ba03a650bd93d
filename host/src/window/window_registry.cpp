/*
 * Keeps open windows by label as QPointers. open reuses a live window with the same label. The
 * destroyed handler drops a window's entry and announces windowClosed.
 */
#include "window/window_registry.h"

#include "bridge/command_bridge.h"

namespace norvanta::host {

AppWindow* WindowRegistry::find(const QString& label) const {
  const auto it = windows_.constFind(label);
  return it == windows_.constEnd() ? nullptr : it->data();
}

AppWindow* WindowRegistry::open(const WindowSpec& spec) {
  if (auto* existing = find(spec.label)) {
    existing->bringToFront();
    return existing;
  }
  auto* window = new AppWindow(spec, profile_, *commands_);
  windows_.insert(spec.label, window);
  connect(window, &QObject::destroyed, this, [this, label = spec.label] {
    // Only an entry whose pointer is already null is removed, so a newer window under the same
    // label keeps its entry.
    if (windows_.value(label).isNull()) windows_.remove(label);
    emit windowClosed(label);
  });
  window->show();
  return window;
}

void WindowRegistry::broadcast(const QString& event, const QString& payloadJson) const {
  for (const auto& window : windows_) {
    if (window) window->bridge()->emitEvent(event, payloadJson);
  }
}

void WindowRegistry::deleteAll() {
  // The map is emptied before deleting, so the destroyed handlers find nothing to remove; each
  // still emits windowClosed.
  const auto windows = windows_;
  windows_.clear();
  for (const auto& window : windows) delete window.data();
}

}  // namespace norvanta::host
