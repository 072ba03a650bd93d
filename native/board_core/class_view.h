// The class view: where each participant's board view is, who leads it, and how a leader's view
// reaches the class. One state machine per core instance: gestures move this machine's display
// at once; a controller's view goes out live at most every 50 ms and is committed 250 ms after the
// last movement or at the end of the gesture; a follower glides to the class view unless it
// zoomed away on its own (free) or the view is locked; views that arrive while the hand is down
// wait until it lifts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_core/wire.h"

namespace norvanta::board_core {

struct View {
  double x = 0, y = 0, zoom = 1;
};

View clampView(View v);
bool sameView(const View& a, const View& b);

class ClassView {
 public:
  enum Role : std::uint8_t { SOLO = 0, CONTROLLER = 1, FOLLOWER = 2 };

  bool role(std::uint8_t r);
  void lock(bool locked);
  void hold(bool held);
  void back();
  void gestureEnd();
  void resend();
  void page(std::optional<View> v);
  bool remote(View v, const std::string& uid, double sent, bool commit);
  // 0 applied, 1 held, 2 locked.
  std::uint8_t input(View next, double now);
  const View& display() const { return display_; }
  // Writes the VS_TICK result.
  void tick(double now, Writer& out);

 private:
  enum Send : std::uint8_t { IDLE, LIVE, FORCED };
  struct Sender {
    std::uint64_t hash;
    double newest;
    bool suspect;
    double suspectAt;
  };
  void adopt(const View& v);

  Role role_ = SOLO;
  View class_, target_, display_;
  std::optional<View> heldView_, lastSent_;
  View lastCommitted_;
  std::optional<double> lastFrame_;
  double lastInput_ = 0, lastLive_ = -1e300;  // no live send yet
  bool liveDirty_ = false, commitPending_ = false;
  Send send_ = IDLE;
  bool free_ = false, locked_ = false, held_ = false, away_ = false;
  std::vector<Sender> senders_;
};

}  // namespace norvanta::board_core
