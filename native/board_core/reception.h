// Other people's live strokes on the core's path: frames go into a per-sender jitter buffer and
// come out as ghost deltas at the pace they were drawn, delayed by a depth sized from the
// frames' own timing and the measured round trip. A ghost gives way to its committed object,
// fades out over 300 ms when cancelled, and is marked unsaved after 3 s without its commit.
// Built for a class of tens of writers at 50 frames a second each: every call is linear in the
// ghosts it touches.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board_core/frame.h"
#include "board_core/wire.h"

namespace norvanta::board_core {

inline constexpr double FADE_MS = 300;
inline constexpr double UNSAVED_AFTER_MS = 3000;
inline constexpr double MIN_DEPTH_MS = 20;
inline constexpr double MAX_DEPTH_MS = 400;
inline constexpr std::size_t COMMITTED_MEMORY = 256;

class Reception {
 public:
  void receive(CoreFrame frame, double now, double wall);
  void commit(const std::string& id);
  void cancel(const std::string& id, double now);
  void revoke(const std::string& uid, double now);
  void clearPage(const std::string& page);
  void clearAll();
  void viewPage(const std::string& page);
  void roundTrip(double now, double ms);
  void setPermission(std::uint32_t mode, std::vector<std::string> writers, bool hasTeachers,
                     std::vector<std::string> teachers);
  // Writes the TICK result.
  void tick(double now, Writer& w);
  void stats(Writer& w) const;

 private:
  struct Ghost {
    std::string uid, page;
    Style style;
    std::vector<float> points;      // all points received, board units
    std::vector<double> due;        // local time each point is shown
    std::size_t shown = 0;          // points released so far
    std::size_t reported = 0;       // points the interface holds
    bool fresh = true;              // the interface does not hold it yet
    std::uint32_t lastFrame = 0;
    bool anyFrame = false;
    bool ended = false;
    double endedAt = 0;
    bool unsaved = false, reportedUnsaved = false;
    bool fading = false;
    double fadeFrom = 0;
    double anchor = 0;              // local time of pen down as first seen
  };
  struct Sender {
    std::deque<double> lateness;    // recent lateness of frames, ms
    double depth = MIN_DEPTH_MS;
    double lastArrival = -1;
  };

  void remove(std::map<std::string, Ghost>::iterator it);
  void rememberCommitted(const std::string& id);
  double capMs() const;

  std::map<std::string, Ghost> ghosts_;
  std::map<std::string, Sender> senders_;
  std::string view_;
  std::vector<std::string> removed_;
  std::vector<std::string> cancelledUids_;
  std::deque<std::string> committedOrder_;
  std::set<std::string> committed_;
  std::deque<double> gaps_;
  double rtt_ = 0;
  std::uint32_t frames_ = 0, legacy_ = 0, catchUps_ = 0, droppedLate_ = 0;
  std::uint32_t permMode_ = 0;
  std::vector<std::string> writers_, teachers_;
  bool hasTeachers_ = false;
};

}  // namespace norvanta::board_core
