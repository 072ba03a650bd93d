// The smooth pen for mouse strokes (the stair-step remover). A mouse reports positions on a grid
// (whole pixels or 1/dpr), so a slow diagonal line arrives as a staircase. Each raw sample is fixed
// once `lookahead` later samples are known, or after a short wait when the mouse stands still: it
// becomes the mean of itself and its neighbours (the steps melt into the line), except at a corner
// (a sharp turn stays sharp) and at an extremum of x or y (a stroke's turning points are kept where
// the hand put them). Fixed points join the stroke and are sent; the unfixed rest is drawn as a
// provisional tail. Work per sample is constant.
#pragma once

#include <cstdint>
#include <vector>

#include "board_core/wire.h"

namespace norvanta::board_core {

class InkConditioner {
 public:
  void begin(double qx, double qy, double x, double y, double t, std::uint32_t lookahead);
  // Both write a conditioner update: fixed points, their times, provisional tail, wake.
  bool push(const std::vector<double>& triples, double now, Writer& out);
  bool tick(double now, Writer& out);
  // Fixes everything and writes the final result (see IC_END).
  bool end(double now, double delta, Writer& out);
  void cancel() { active_ = false; }

 private:
  enum Reason : std::uint8_t { NONE = 0, CORNER = 1, EXTREMUM = 2 };
  struct Sample {
    double x, y, t, arrived;
  };
  void fixReady(double now, bool all);
  void fixOne(std::size_t i, double now, bool shortWindow);
  void writeUpdate(double now, Writer& out);

  bool active_ = false;
  double qx_ = 1, qy_ = 1;
  std::uint32_t lookahead_ = 3;
  std::vector<Sample> raw_;
  std::size_t fixed_ = 0;           // raw samples fixed so far
  std::size_t reported_ = 0;        // fixed points already written in an update
  std::vector<float> points_;       // fixed points, x, y
  std::vector<double> times_;
  std::vector<double> latency_[3];  // ms from arrival to fixing, per reason
};

}  // namespace norvanta::board_core
