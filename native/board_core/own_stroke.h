// The user's own stroke on the core's live path: a One Euro filter with a minimum step on the raw
// pen points, and frames assembled at a 20 ms cadence, each carrying the points not yet sent
// (delta-coded from zero), their times since pen down, the previous frame's last point and the
// pressure. Called per pointer sample and per frame timer; every call is O(points in the call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_core/frame.h"

namespace norvanta::board_core {

inline constexpr double CORE_FRAME_MS = 20;
inline constexpr double MIN_POINT_STEP = 0.75;  // board units

struct FinishedOwn {
  CoreFrame frame;            // the final frame
  std::vector<float> points;  // all points of the stroke
};

class OwnStroke {
 public:
  // Starts a stroke; an older stroke still open is finished first and returned.
  std::optional<FinishedOwn> begin(std::string id, std::string page, Style style, double x, double y,
                                   double now, double wall, bool hasPressure, double pressure, float out[2]);
  // Filters a point; none when it lies too close to the last accepted point (or no stroke runs).
  std::optional<std::pair<float, float>> point(double x, double y, double now, bool hasPressure,
                                               double pressure);
  // Points already conditioned elsewhere, appended as they are.
  void push(double x, double y, double t);
  std::optional<CoreFrame> tick(double now, double wall);
  std::optional<FinishedOwn> end(double wall);
  void cancel() { active_ = false; }
  bool active() const { return active_; }

 private:
  struct Axis {
    double value = 0, deriv = 0;
  };
  double smooth(Axis& a, double raw, double dt);
  void append(float x, float y, double t, bool hasPressure, double pressure);
  CoreFrame assemble(double wall, bool end);

  bool active_ = false;
  std::string id_, page_;
  Style style_;
  double t0_ = 0, lastT_ = 0;
  Axis fx_, fy_;
  std::vector<float> points_;
  std::vector<std::uint32_t> tMs_;
  std::vector<std::uint32_t> pressure_;
  bool hasPressure_ = false;
  std::size_t sent_ = 0;
  std::uint32_t frameNo_ = 0;
  double lastFrameAt_ = 0;
  bool framed_ = false;
};

}  // namespace norvanta::board_core
