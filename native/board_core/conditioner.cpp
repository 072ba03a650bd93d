/*
 * Turns a mouse's grid-stepped samples into a smoothed stroke. begin must come first; it fixes the
 * press point and counts it as already reported. push and tick fix raw samples in arrival order,
 * and each update sends only newly fixed points plus the unfixed tail. end fixes the rest and
 * writes the snapped stroke and latency figures.
 */
#include "board_core/conditioner.h"

#include <algorithm>
#include <cmath>

namespace norvanta::board_core {

namespace {
constexpr double FIX_WAIT_MS = 24;        // a sample waits at most this long for its neighbours
constexpr double CORNER_COS = 0.5;        // turns sharper than 60° are corners
constexpr std::size_t MAX_WINDOW = 8;

// Nearest rank by a floored index: for 10 values it returns the 9th smallest, at index
// floor(0.95·9) = 8. It sorts its own copy.
float percentile95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<float>(v[static_cast<std::size_t>(std::floor(0.95 * double(v.size() - 1)))]);
}
}  // namespace

// Non-positive or non-finite grid steps become 1 and the look-ahead is capped at 8; the press
// sample gets arrival time t, so it logs zero latency.
void InkConditioner::begin(double qx, double qy, double x, double y, double t, std::uint32_t lookahead) {
  active_ = true;
  qx_ = std::isfinite(qx) && qx > 0 ? qx : 1;
  qy_ = std::isfinite(qy) && qy > 0 ? qy : 1;
  lookahead_ = std::min<std::uint32_t>(lookahead, MAX_WINDOW);
  raw_.clear();
  points_.clear();
  times_.clear();
  for (auto& l : latency_) l.clear();
  fixed_ = reported_ = 0;
  raw_.push_back({x, y, t, t});
  // The first point is where the press was: fixed at once, and the stroke already holds it.
  fixOne(0, t, false);
  reported_ = 1;
}

void InkConditioner::fixOne(std::size_t i, double now, bool shortWindow) {
  const Sample& s = raw_[i];
  Reason reason = NONE;
  double x = s.x, y = s.y;
  if (i > 0 && i + 1 < raw_.size()) {
    const Sample& a = raw_[i - 1];
    const Sample& b = raw_[i + 1];
    double ax = s.x - a.x, ay = s.y - a.y, bx = b.x - s.x, by = b.y - s.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // A step of one grid cell is quantisation, not a turn; longer moves that turn sharply are.
    bool big = la > 1.5 * std::max(qx_, qy_) && lb > 1.5 * std::max(qx_, qy_);
    // With 1-unit steps, a = (3, 0) and b = (0, 3) is a corner: both steps are longer than 1.5,
    // and the dot product 0 < 0.5·3·3. An extremum needs x or y to reverse with both steps longer
    // than one grid step, so single-step jitter is smoothed instead.
    if (big && (ax * bx + ay * by) < CORNER_COS * la * lb) reason = CORNER;
    else if ((ax * bx < 0 && std::fabs(ax) > qx_ && std::fabs(bx) > qx_) ||
             (ay * by < 0 && std::fabs(ay) > qy_ && std::fabs(by) > qy_))
      reason = EXTREMUM;
  }
  if (reason == NONE && i > 0) {
    // Mean over a symmetric window of neighbours, as wide as the look-ahead allows.
    std::size_t w = std::min<std::size_t>({lookahead_, i, raw_.size() - 1 - i});
    if (shortWindow) w = std::min(w, raw_.size() - 1 - i);
    double sx = 0, sy = 0;
    for (std::size_t k = i - w; k <= i + w; ++k) {
      sx += raw_[k].x;
      sy += raw_[k].y;
    }
    x = sx / double(2 * w + 1);
    y = sy / double(2 * w + 1);
  }
  points_.push_back(static_cast<float>(x));
  points_.push_back(static_cast<float>(y));
  times_.push_back(s.t);
  double wait = now - s.arrived;
  latency_[reason].push_back(std::isfinite(wait) ? std::max(0.0, wait) : 0);
  fixed_ = i + 1;
}

// Stops at the first sample that is not ready, so points leave in order; a sample fixed by waiting
// averages only the neighbours it has.
void InkConditioner::fixReady(double now, bool all) {
  while (fixed_ < raw_.size()) {
    const std::size_t i = fixed_;
    const bool enough = raw_.size() - 1 - i >= lookahead_;
    const bool waited = now - raw_[i].arrived >= FIX_WAIT_MS;
    if (!(enough || waited || all)) break;
    fixOne(i, now, !enough);
  }
}

void InkConditioner::writeUpdate(double now, Writer& out) {
  std::vector<float> fresh(points_.begin() + 2 * reported_, points_.end());
  std::vector<double> freshTimes(times_.begin() + reported_, times_.end());
  reported_ = times_.size();
  out.f32Array(fresh);
  out.f64Array(freshTimes);
  std::vector<float> tail;
  for (std::size_t i = fixed_; i < raw_.size(); ++i) {
    tail.push_back(static_cast<float>(raw_[i].x));
    tail.push_back(static_cast<float>(raw_[i].y));
  }
  out.f32Array(tail);
  double wake = -1;
  // Time until the oldest unfixed sample's wait runs out, or −1 when all are fixed; arrived 100 at
  // now 110 gives 14.
  if (fixed_ < raw_.size()) wake = std::max(0.0, raw_[fixed_].arrived + FIX_WAIT_MS - now);
  out.f64(wake);
}

// Needs an active stroke and whole triples of x, y, t. Non-finite positions and repeats of the
// last position are skipped; a non-finite time or now reuses the previous sample's.
bool InkConditioner::push(const std::vector<double>& triples, double now, Writer& out) {
  if (!active_ || triples.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < triples.size(); i += 3) {
    double x = triples[i], y = triples[i + 1], t = triples[i + 2];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const Sample& last = raw_.back();
    if (x == last.x && y == last.y) continue;  // the mouse did not move
    raw_.push_back({x, y, std::isfinite(t) ? t : last.t, std::isfinite(now) ? now : last.arrived});
  }
  fixReady(now, false);
  writeUpdate(now, out);
  return true;
}

bool InkConditioner::tick(double now, Writer& out) {
  if (!active_) return false;
  fixReady(now, false);
  writeUpdate(now, out);
  return true;
}

bool InkConditioner::end(double now, double delta, Writer& out) {
  if (!active_) return false;
  active_ = false;
  fixReady(now, true);
  std::vector<float> fresh(points_.begin() + 2 * reported_, points_.end());
  std::vector<double> freshTimes(times_.begin() + reported_, times_.end());
  out.f32Array(fresh);
  out.f64Array(freshTimes);
  // The settled stroke: every point snapped to a grid of delta grid steps, so each moves by at
  // most delta·√2 / 2 steps and equal strokes settle to equal points.
  const double d = std::isfinite(delta) ? std::clamp(delta, 0.0, 0.5) : 0;
  std::vector<float> settled(points_.size());
  for (std::size_t i = 0; i < points_.size(); i += 2) {
    double gx = d * qx_, gy = d * qy_;
    settled[i] = gx > 0 ? static_cast<float>(std::round(points_[i] / gx) * gx) : points_[i];
    settled[i + 1] = gy > 0 ? static_cast<float>(std::round(points_[i + 1] / gy) * gy) : points_[i + 1];
  }
  out.f32Array(settled);
  out.u32(static_cast<std::uint32_t>(raw_.size()));
  out.u32(static_cast<std::uint32_t>(times_.size()));
  // Per reason, in the order NONE, CORNER, EXTREMUM: 95th-percentile latency, then maximum, then
  // count.
  for (auto& l : latency_) out.f32(percentile95(l));
  for (auto& l : latency_) out.f32(l.empty() ? 0 : static_cast<float>(*std::max_element(l.begin(), l.end())));
  for (auto& l : latency_) out.u32(static_cast<std::uint32_t>(l.size()));
  return true;
}

}  // namespace norvanta::board_core
