/*
 * Turns the user's raw pointer samples into the accepted points of one live stroke and cuts them
 * into frames for sending. begin resets all per-stroke state and stores the first point. point
 * smooths each axis with the One Euro filter and drops steps shorter than MIN_POINT_STEP. push
 * appends points as they are. tick and end call assemble, which sends everything after the sent_
 * mark and then moves the mark to the end, so each point travels in exactly one frame.
 */
#include "board_core/own_stroke.h"

#include <algorithm>
#include <cmath>

#include "geom/det_math.h"
#include "geom/wire_units.h"

namespace norvanta::board_core {

namespace {
// One Euro filter: the cut-off rises with speed, so slow writing is steadied and fast strokes lag
// little. Speeds are in board units per second.
constexpr double MIN_CUTOFF_HZ = 2.0;
constexpr double BETA = 0.015;
constexpr double DERIV_CUTOFF_HZ = 1.0;

// Smoothing factor of a first-order low pass: tau = 1/(2π·fc), alpha = 1/(1 + tau/dt); at 2 Hz and
// dt = 0.01 s, tau ≈ 0.0796 and alpha ≈ 0.112.
double lowPassAlpha(double cutoffHz, double dtSeconds) {
  double tau = 1 / (2 * geom::det::PI * cutoffHz);
  return 1 / (1 + tau / dtSeconds);
}

std::uint32_t pressureUnits(double p) {
  if (!std::isfinite(p)) p = 0.5;
  return static_cast<std::uint32_t>(std::lround(std::clamp(p, 0.0, 1.0) * 1023));
}
}  // namespace

// A dt that is zero, negative or NaN leaves the axis unchanged. Otherwise the speed estimate is
// smoothed at 1 Hz and raises the cut-off: a speed of 1000 units/s gives 2 + 0.015·1000 = 17 Hz.
double OwnStroke::smooth(Axis& a, double raw, double dt) {
  if (!(dt > 0)) return a.value;
  double d = (raw - a.value) / dt;
  double ad = lowPassAlpha(DERIV_CUTOFF_HZ, dt);
  a.deriv += ad * (d - a.deriv);
  double cutoff = MIN_CUTOFF_HZ + BETA * std::fabs(a.deriv);
  a.value += lowPassAlpha(cutoff, dt) * (raw - a.value);
  return a.value;
}

void OwnStroke::append(float x, float y, double t, bool hasPressure, double pressure) {
  points_.push_back(x);
  points_.push_back(y);
  // Milliseconds since pen down are rounded and clamped to 0..2^32−1; a non-finite difference is
  // stored as 0.
  double since = std::isfinite(t - t0_) ? std::max(0.0, std::round(t - t0_)) : 0;
  tMs_.push_back(static_cast<std::uint32_t>(std::min(since, 4294967295.0)));
  // Pressure is kept only when the stroke began with it, and a sample without pressure then stores
  // 0.5, so pressure_ keeps one entry per point.
  if (hasPressure_) pressure_.push_back(pressureUnits(hasPressure ? pressure : 0.5));
  if (std::isfinite(t)) lastT_ = t;
}

std::optional<FinishedOwn> OwnStroke::begin(std::string id, std::string page, Style style, double x,
                                            double y, double now, double wall, bool hasPressure, double pressure,
                                            float out[2]) {
  std::optional<FinishedOwn> stale;
  // A stroke still open is closed with this call's wall time before any of its state is
  // overwritten.
  if (active_) stale = end(wall);
  active_ = true;
  id_ = std::move(id);
  page_ = std::move(page);
  style_ = std::move(style);
  t0_ = lastT_ = std::isfinite(now) ? now : 0;
  points_.clear();
  tMs_.clear();
  pressure_.clear();
  hasPressure_ = hasPressure;
  sent_ = 0;
  frameNo_ = 0;
  framed_ = false;
  // Both filter axes restart at the raw start point with zero speed, so the first filtered point
  // is not pulled back toward the previous stroke.
  fx_ = {x, 0};
  fy_ = {y, 0};
  append(static_cast<float>(x), static_cast<float>(y), t0_, hasPressure, pressure);
  out[0] = points_[0];
  out[1] = points_[1];
  return stale;
}

std::optional<std::pair<float, float>> OwnStroke::point(double x, double y, double now, bool hasPressure,
                                                        double pressure) {
  if (!active_ || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Filter time step in seconds; a non-finite clock gives 0, which the next line raises to 1 ms.
  double dt = std::isfinite(now) ? (now - lastT_) / 1000 : 0;
  if (!(dt > 0)) dt = 0.001;  // samples with the same time still move the filter a little
  double fx = smooth(fx_, x, dt), fy = smooth(fy_, y, dt);
  lastT_ = std::isfinite(now) ? std::max(lastT_, now) : lastT_;
  float px = static_cast<float>(fx), py = static_cast<float>(fy);
  const std::size_t n = points_.size();
  // points_ always holds at least the start point here, because begin appends it and point returns
  // early when no stroke is active.
  double dx = double(px) - points_[n - 2], dy = double(py) - points_[n - 1];
  // A rejected sample still advances the filter state and lastT_; it is only left out of points_.
  if (std::sqrt(dx * dx + dy * dy) < MIN_POINT_STEP) return std::nullopt;
  append(px, py, now, hasPressure, pressure);
  return std::make_pair(px, py);
}

void OwnStroke::push(double x, double y, double t) {
  if (!active_ || !std::isfinite(x) || !std::isfinite(y)) return;
  // The filter restarts at the pushed point, so a later call to point smooths from there.
  fx_ = {x, 0};
  fy_ = {y, 0};
  append(static_cast<float>(x), static_cast<float>(y), t, false, 0.5);
}

CoreFrame OwnStroke::assemble(double wall, bool end) {
  CoreFrame f;
  f.id = id_;
  f.page = page_;
  f.style = style_;
  f.frame = frameNo_++;
  const std::size_t n = points_.size() / 2;
  // Only points from index sent_ onward go into this frame, delta-coded by encodePoints.
  std::vector<double> fresh(points_.begin() + 2 * sent_, points_.end());
  f.points = geom::encodePoints(fresh);
  f.tMs.assign(tMs_.begin() + sent_, tMs_.end());
  if (hasPressure_) f.pressure.assign(pressure_.begin() + sent_, pressure_.end());
  f.sentMs = std::isfinite(wall) ? std::max(0.0, std::round(wall)) : 0;
  // prevTail is the last point of the previous frame in wire units; a first frame leaves it empty.
  if (sent_ > 0) f.prevTail = {geom::toWire(points_[2 * sent_ - 2]), geom::toWire(points_[2 * sent_ - 1])};
  f.end = end;
  sent_ = n;
  return f;
}

std::optional<CoreFrame> OwnStroke::tick(double now, double wall) {
  // Nothing is sent while no unsent points remain.
  if (!active_ || sent_ * 2 >= points_.size()) return std::nullopt;
  // The first frame goes out at once; each later one waits until at least CORE_FRAME_MS have
  // passed since the previous frame.
  if (framed_ && now - lastFrameAt_ < CORE_FRAME_MS) return std::nullopt;
  framed_ = true;
  lastFrameAt_ = now;
  return assemble(wall, false);
}

std::optional<FinishedOwn> OwnStroke::end(double wall) {
  if (!active_) return std::nullopt;
  active_ = false;
  // The final frame is built even when it carries no new points, so the end flag is always sent.
  FinishedOwn done{assemble(wall, true), points_};
  return done;
}

}  // namespace norvanta::board_core
