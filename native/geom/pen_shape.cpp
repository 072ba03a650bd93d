/*
 * Turns raw stroke points and per-point ink bytes into a smoothed, corner-preserving centre line
 * with per-sample body, taper, opacity and source index. The pipeline runs in this order:
 * median-filter the ink factors, detect a fading tail, mark sharp corners, sample a centripetal
 * Catmull–Rom spline, then cut that spline at corners into runs. Each run is resampled,
 * Gaussian-smoothed, split into 40-unit chunks and fitted with cubic Béziers, which are flattened
 * back into points. Each output point carries a fractional source index, through which the body
 * factor, the tail's taper and opacity, and the settled index are derived. The walker helpers keep
 * a cursor, so queries made in increasing order cost amortised constant time.
 */
#include "geom/pen_shape.h"

#include <algorithm>
#include <cmath>

#include "geom/det_math.h"
#include "geom/pen_ink.h"

namespace norvanta::geom {

namespace {

constexpr double TAIL_FACTOR = 0.2;       // ink thinner than this at the end means a tail
// The tail's peak is searched within this many units before the end, or within half the stroke if
// that is shorter.
constexpr double TAIL_LOOK_BACK = 180;
// A tail shorter than this many units is dropped, both in the source and in the output.
constexpr double MIN_TAIL = 2;
constexpr double CORNER_REACH = 4;        // neighbours for the turn are this far along the path
constexpr double CORNER_TURN = 0.35721239031346064;  // 1 − cos 50°
// Spline samples per unit of segment length: a 5-unit segment gives ceil(2.5) = 3 samples.
constexpr double SPLINE_STEP_PER_UNIT = 0.5;
constexpr double RESAMPLE = 0.7;
// Run smoothing: the reach is 3σ, so the window covers the weights the table holds.
constexpr double RUN_SIGMA = 3, RUN_REACH = 9;
constexpr double CHUNK = 40;
// Below FIT_OK the curve is accepted; from FIT_OK up to FIT_REFINE Newton reparameterisation is
// tried; at or above FIT_REFINE the span is split.
constexpr double FIT_OK = 1, FIT_REFINE = 4;
constexpr int FIT_ITERATIONS = 6;
constexpr double BEZIER_STEP = 1.5;
constexpr double BODY_SIGMA = 12, BODY_REACH = 36;
// The output tail is at most 40 units long and at most a quarter of the output length.
constexpr double TAIL_MAX = 40, TAIL_SHARE = 0.25;
constexpr double SETTLE_END = 12, SETTLE_CHUNK_BACK = 20, SETTLE_BACK = 36;

struct P {
  double x = 0, y = 0;
};
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator*(P a, double k) { return {a.x * k, a.y * k}; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double len(P a) { return std::sqrt(dot(a, a)); }
// Gives the zero vector for zero length; callers test for it to pick fallback directions.
P unit(P a) {
  double l = len(a);
  return l > 0 ? a * (1 / l) : P{};
}

// Cumulative lengths of a polyline.
std::vector<double> cumulative(const std::vector<P>& pts) {
  // Example: (0,0), (3,4), (3,10) gives 0, 5, 11.
  std::vector<double> c(pts.size(), 0.0);
  for (std::size_t i = 1; i < pts.size(); ++i) c[i] = c[i - 1] + len(pts[i] - pts[i - 1]);
  return c;
}

// Reads a value tabled against increasing positions, for queries that mostly move forwards.
class Walker {
 public:
  // Holds references, so both tables must outlive the walker.
  Walker(const std::vector<double>& at, const std::vector<double>& value) : at_(at), v_(value) {}
  double operator()(double pos) {
    if (at_.empty()) return 0;
    // Queries before the first position also reset the cursor.
    if (pos <= at_.front()) { i_ = 0; return v_.front(); }
    if (pos >= at_.back()) return v_.back();
    while (i_ > 0 && at_[i_] > pos) --i_;
    while (i_ + 1 < at_.size() && at_[i_ + 1] < pos) ++i_;
    // The loops above leave pos between at_[i_] and at_[i_ + 1]. Example: at {0, 2, 4}, value {10,
    // 20, 40}, pos 3 gives i_ = 1, t = 0.5 and 30.
    double span = at_[i_ + 1] - at_[i_];
    // Duplicate positions form a zero-width interval, which returns the left value.
    double t = span > 0 ? (pos - at_[i_]) / span : 0;
    return v_[i_] + (v_[i_ + 1] - v_[i_]) * t;
  }

 private:
  const std::vector<double>& at_;
  const std::vector<double>& v_;
  std::size_t i_ = 0;
};

// e^(−x) for 0 ≤ x ≤ 4.5, the range of every Gaussian weight here (distances up to 3σ), read from
// a table with linear interpolation (relative error below 1e-7): the smoothing weighs tens of
// neighbours per sample, and an exponential per pair would dominate the shape's cost. The table is
// built once with the deterministic exponential, so every target reads the same weights.
constexpr double WEIGHT_RANGE = 4.5;
constexpr int WEIGHT_STEPS = 8192;
double gaussianWeight(double x) {
  // Built on the first call under the language's thread-safe static initialisation.
  static const double* table = [] {
    auto* t = new double[WEIGHT_STEPS + 2];
    for (int i = 0; i <= WEIGHT_STEPS + 1; ++i) t[i] = det::exp(-WEIGHT_RANGE * i / WEIGHT_STEPS);
    return t;
  }();
  // The negated test also sends NaN to det::exp. Exactly 4.5 reads the last entry; anything above
  // falls back to the exact exponential.
  if (!(x < WEIGHT_RANGE)) return x == WEIGHT_RANGE ? table[WEIGHT_STEPS] : det::exp(-x);
  // Example: x = 1 gives at ≈ 1820.44, so i = 1820 and f ≈ 0.44.
  double at = x * (WEIGHT_STEPS / WEIGHT_RANGE);
  int i = static_cast<int>(at);
  double f = at - i;
  return table[i] + (table[i + 1] - table[i]) * f;
}

// Gaussian-weighted mean of each inner value over the values within min(reach, distance to the
// nearer end) of path; the ends stay.
// With `step` > 0 the points are `step` apart except the last, whose own distance is used: the
// weights of regular neighbours then depend on the index offset only and are computed once.
template <typename T>
std::vector<T> gaussianAlong(const std::vector<T>& v, const std::vector<double>& path, double sigma,
                             double reach, double step = 0) {
  std::vector<T> out = v;
  const std::size_t n = v.size();
  // Fewer than three values have no inner value to smooth.
  if (n < 3) return out;
  const double total = path[n - 1];
  std::vector<double> byOffset;
  if (step > 0) {
    // Holds one offset beyond the reach. With step 0.7 and reach 9, k runs to 13 (9.1 ≤ 9.7),
    // giving 14 weights.
    for (std::size_t k = 0; k * step <= reach + step; ++k) {
      double d = k * step;
      byOffset.push_back(gaussianWeight((d * d) / (2 * sigma * sigma)));
    }
  }
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // The radius shrinks near the ends so the window stays symmetric in path distance. A point 2
    // units from the start averages only within 2 units.
    double r = std::min({reach, path[i], total - path[i]});
    while (path[i] - path[lo] > r) ++lo;
    while (lo > 0 && path[i] - path[lo - 1] <= r) --lo;
    // The upper edge never lags behind the centre.
    if (hi < i) hi = i;
    while (hi + 1 < n && path[hi + 1] - path[i] <= r) ++hi;
    while (hi > i && path[hi] - path[i] > r) --hi;
    T sum{};
    double wsum = 0;
    for (std::size_t j = lo; j <= hi; ++j) {
      double w;
      std::size_t off = j > i ? j - i : i - j;
      // The last point's spacing is irregular, so it and offsets beyond the table use the true
      // distance.
      if (step > 0 && j + 1 < n && off < byOffset.size()) {
        w = byOffset[off];
      } else {
        double d = path[j] - path[i];
        w = gaussianWeight((d * d) / (2 * sigma * sigma));
      }
      sum = sum + v[j] * w;
      wsum += w;
    }
    // wsum is at least 1, because the centre itself weighs e^0.
    out[i] = sum * (1 / wsum);
  }
  return out;
}

// ---- Schneider's curve fitting ----

struct Bez {
  P p[4];
};

P bezAt(const Bez& b, double t) {
  double u = 1 - t;
  return b.p[0] * (u * u * u) + b.p[1] * (3 * u * u * t) + b.p[2] * (3 * u * t * t) + b.p[3] * (t * t * t);
}

// Least-squares fit of the two handle lengths along fixed tangents: t1 leaves the first point and
// t2 points back from the last. The 2×2 normal equations are solved by Cramer's rule.
Bez generate(const std::vector<P>& d, std::size_t first, std::size_t last, const std::vector<double>& u,
             P t1, P t2) {
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  P a = d[first], b = d[last];
  for (std::size_t i = 0; i < u.size(); ++i) {
    double t = u[i], s = 1 - t;
    double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
    P A1 = t1 * b1, A2 = t2 * b2;
    c00 += dot(A1, A1);
    c01 += dot(A1, A2);
    c11 += dot(A2, A2);
    P tmp = d[first + i] - (a * (b0 + b1) + b * (b2 + b3));
    x0 += dot(A1, tmp);
    x1 += dot(A2, tmp);
  }
  double detC = c00 * c11 - c01 * c01;
  double alphaL = detC != 0 ? (x0 * c11 - x1 * c01) / detC : 0;
  double alphaR = detC != 0 ? (c00 * x1 - c01 * x0) / detC : 0;
  double seg = len(b - a);
  double eps = 1e-6 * seg;
  // A singular system, or a handle that is negative or nearly zero relative to the chord, falls
  // back to handles of a third of the chord.
  if (alphaL < eps || alphaR < eps) alphaL = alphaR = seg / 3;
  return Bez{{a, a + t1 * alphaL, b + t2 * alphaR, b}};
}

// One Newton–Raphson step towards the parameter nearest p: u − f/f′, where f = (q(u) − p)·q′(u).
double newton(const Bez& q, P p, double u) {
  P d1[3], d2[2];
  for (int i = 0; i < 3; ++i) d1[i] = (q.p[i + 1] - q.p[i]) * 3;
  for (int i = 0; i < 2; ++i) d2[i] = (d1[i + 1] - d1[i]) * 2;
  double s = 1 - u;
  P qu = bezAt(q, u);
  P q1 = d1[0] * (s * s) + d1[1] * (2 * s * u) + d1[2] * (u * u);
  P q2 = d2[0] * s + d2[1] * u;
  double num = dot(qu - p, q1);
  double den = dot(q1, q1) + dot(qu - p, q2);
  // A zero derivative leaves u unchanged.
  if (den == 0) return u;
  return u - num / den;
}

// Fits d_[first..last] recursively and appends flattened points to out_, never the span's first
// point, which the caller has already placed.
class Fitter {
 public:
  Fitter(const std::vector<P>& d, std::vector<P>& out) : d_(d), out_(out) {}

  void fit(std::size_t first, std::size_t last, P t1, P t2) {
    // Two points get handles of a third of their distance along the given tangents.
    if (last - first == 1) {
      double dist = len(d_[last] - d_[first]) / 3;
      emit(Bez{{d_[first], d_[first] + t1 * dist, d_[last] + t2 * dist, d_[last]}});
      return;
    }
    std::vector<double> u = chordParams(first, last);
    Bez b = generate(d_, first, last, u, t1, t2);
    std::size_t split = 0;
    double err = maxError(b, first, last, u, split);
    if (err < FIT_OK) return emit(b);
    // In the refine band, u is reparameterised up to FIT_ITERATIONS times. The loop leaves as soon
    // as the error reaches FIT_REFINE.
    if (err < FIT_REFINE) {
      for (int i = 0; i < FIT_ITERATIONS; ++i) {
        for (std::size_t k = 0; k < u.size(); ++k) u[k] = newton(b, d_[first + k], u[k]);
        b = generate(d_, first, last, u, t1, t2);
        err = maxError(b, first, last, u, split);
        if (err < FIT_OK) return emit(b);
        if (err >= FIT_REFINE) break;
      }
    }
    // Keeps the split inner, so each half has at least one segment; the span has at least three
    // points here.
    split = std::clamp(split, first + 1, last - 1);
    // The shared tangent at the split points backwards for the left half. The right half negates
    // it, so the joined curve stays smooth.
    P centre = unit(d_[split - 1] - d_[split + 1]);
    // Coinciding neighbours fall back to the span's chord.
    if (centre.x == 0 && centre.y == 0) centre = unit(d_[first] - d_[last]);
    fit(first, split, t1, centre);
    fit(split, last, centre * -1, t2);
  }

 private:
  // Normalised chord lengths: points 0, 3 and 4 units along give 0, 0.75 and 1. A zero total gives
  // all zeros.
  std::vector<double> chordParams(std::size_t first, std::size_t last) {
    std::vector<double> u(last - first + 1, 0.0);
    for (std::size_t i = first + 1; i <= last; ++i) u[i - first] = u[i - first - 1] + len(d_[i] - d_[i - 1]);
    double total = u.back();
    for (auto& v : u) v = total > 0 ? v / total : 0;
    return u;
  }

  double maxError(const Bez& b, std::size_t first, std::size_t last, const std::vector<double>& u,
                  std::size_t& split) {
    double worst = 0;
    // If no inner point has any error, the split defaults to the midpoint.
    split = (first + last) / 2;
    for (std::size_t i = first + 1; i < last; ++i) {
      double d = len(bezAt(b, u[i - first]) - d_[i]);
      if (d > worst) {
        worst = d;
        split = i;
      }
    }
    return worst;
  }

  void emit(const Bez& b) {
    double chord = len(b.p[3] - b.p[0]);
    // Example: a chord of 10 gives ceil(6.67) = 7 steps. There are never fewer than 2 steps, and
    // the endpoint is written exactly.
    int steps = std::max(2, static_cast<int>(std::ceil(chord / BEZIER_STEP)));
    for (int k = 1; k <= steps; ++k) out_.push_back(k == steps ? b.p[3] : bezAt(b, double(k) / steps));
  }

  const std::vector<P>& d_;
  std::vector<P>& out_;
};

// Linear interpolation along a polyline at path positions that only grow.
class PolyWalker {
 public:
  // Needs at least two points and non-decreasing positions; the cursor never moves back.
  PolyWalker(const std::vector<P>& pts, const std::vector<double>& path) : pts_(pts), path_(path) {}
  P operator()(double pos) {
    while (i_ + 2 < pts_.size() && path_[i_ + 1] <= pos) ++i_;
    double span = path_[i_ + 1] - path_[i_];
    // Positions outside the current segment clamp to its ends instead of extrapolating.
    double t = span > 0 ? std::clamp((pos - path_[i_]) / span, 0.0, 1.0) : 0;
    return pts_[i_] + (pts_[i_ + 1] - pts_[i_]) * t;
  }

 private:
  const std::vector<P>& pts_;
  const std::vector<double>& path_;
  std::size_t i_ = 0;
};

struct RunInfo {
  // Start and end are read by the settled step; chunkStarts is filled only for runs that are
  // fitted.
  double start = 0, end = 0;       // positions on the spline
  std::vector<double> chunkStarts;  // spline positions of its 40-unit chunks
};

}  // namespace

// The negated test rejects NaN as well as out-of-range coordinates. The path limit is checked on
// the last cumulative length.
bool withinShapeLimits(std::span<const float> points) {
  for (float v : points)
    if (!(std::fabs(v) <= SHAPE_COORD_MAX)) return false;
  const auto s = pathLengths(points);
  return s.empty() || s.back() <= SHAPE_PATH_MAX;
}

InkShape penShape(std::span<const float> points, std::span<const std::uint8_t> ink) {
  InkShape shape;
  const std::size_t n = points.size() / 2;
  // A trailing odd float is ignored, because n counts whole pairs.
  if (n == 0 || !withinShapeLimits(points)) return shape;
  std::vector<P> pts(n);
  for (std::size_t i = 0; i < n; ++i) pts[i] = {points[2 * i], points[2 * i + 1]};
  std::vector<double> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = inkFactorAt(ink, i, n);
  // A single point is one sample with full taper and no tail.
  if (n == 1) {
    shape.points = {points[0], points[1]};
    shape.body = {f[0]};
    shape.taper = {1};
    shape.src = {0};
    return shape;
  }
  const std::vector<double> s = cumulative(pts);
  const double L = s[n - 1];

  // 1. Factor filter: median of three.
  if (n >= 3) {
    std::vector<double> m = f;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      double a = f[i - 1], b = f[i], c = f[i + 1];
      // Median of a, b, c: 0.2, 0.9, 0.3 gives 0.3, so a one-point spike disappears. The ends are
      // kept.
      m[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    f = m;
  }

  // 2. Tail in the source.
  std::ptrdiff_t tailStart = -1;
  // A tail is looked for only when the filtered factor at the last point is below TAIL_FACTOR.
  if (n >= 3 && f[n - 1] < TAIL_FACTOR) {
    double back = std::min(L * 0.5, TAIL_LOOK_BACK);
    std::size_t within = n - 1;
    for (std::size_t i = 0; i < n; ++i)
      if (L - s[i] <= back) { within = i; break; }
    // Starts one point before the window, so the point straddling its edge is included.
    std::size_t ws = within > 0 ? within - 1 : 0;
    double peak = 0;
    for (std::size_t i = ws; i < n; ++i) peak = std::max(peak, f[i]);
    peak *= 0.98;
    std::size_t at = ws;
    // Scans backwards from n − 2 for the last factor reaching 98% of the window's peak. Example:
    // 0.5, 0.9, 0.88, 0.3, 0.1 gives peak 0.882, and the tail starts at the 0.9.
    for (std::size_t i = n - 1; i-- > ws;)
      if (f[i] >= peak) { at = i; break; }
    if (L - s[at] >= MIN_TAIL) tailStart = static_cast<std::ptrdiff_t>(at);
  }
  // Factors after the tail start are frozen at its value, so the thinning of the tail goes to the
  // taper instead of the body.
  std::vector<double> body = f;
  if (tailStart >= 0)
    for (std::size_t i = tailStart + 1; i < n; ++i) body[i] = f[tailStart];

  // 3. Corners.
  std::vector<double> turn(n, 0.0);
  {
    // j trails to the last point at least CORNER_REACH behind i; k leads to the first point that
    // far ahead, capped at the last point.
    std::size_t j = 0, k = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      while (j + 1 < i && s[i] - s[j + 1] >= CORNER_REACH) ++j;
      // Without a point that far back, the first point is used.
      std::size_t back = s[i] - s[j] >= CORNER_REACH ? j : 0;
      if (k <= i) k = i + 1;
      while (k < n - 1 && s[k] - s[i] < CORNER_REACH) ++k;
      P a = pts[i] - pts[back], b = pts[k] - pts[i];
      double la = len(a), lb = len(b);
      // Gives 0 for straight on, 1 for a right angle and 2 for a reversal. A zero-length side
      // gives 0.
      turn[i] = la > 0 && lb > 0 ? 1 - dot(a, b) / (la * lb) : 0;
    }
  }
  std::vector<bool> corner(n, false);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!(turn[i] > CORNER_TURN)) continue;
    bool ok = true;
    // A corner must turn at least three times as much as each inner neighbour. Example: 0.5 next
    // to 0.1 and 0.2 is a corner; next to 0.2 and 0.4 it is not.
    if (i - 1 >= 1 && turn[i] < 3 * turn[i - 1]) ok = false;
    if (i + 1 <= n - 2 && turn[i] < 3 * turn[i + 1]) ok = false;
    corner[i] = ok;
  }

  // 4. Centripetal Catmull–Rom centre line.
  std::vector<P> sp;
  std::vector<double> spSrc;
  std::vector<bool> spCorner;
  sp.reserve(n * 2);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    P p1 = pts[i], p2 = pts[i + 1];
    P p0, p3;
    // At a corner the phantom point mirrors p2 through p1, so the segment leaves the corner
    // without borrowing the previous direction.
    if (corner[i]) p0 = p1 * 2 - p2;
    else if (i == 0) p0 = (n >= 3 && !corner[1]) ? pts[0] * 3 - pts[1] * 3 + pts[2] : p1 * 2 - p2;
    else p0 = pts[i - 1];
    if (corner[i + 1]) p3 = p2 * 2 - p1;
    else if (i + 1 == n - 1)
      p3 = (n >= 3 && !corner[n - 2]) ? pts[n - 1] * 3 - pts[n - 2] * 3 + pts[n - 3] : p2 * 2 - p1;
    else p3 = pts[i + 2];
    double d = len(p2 - p1);
    int steps = std::max(1, static_cast<int>(std::ceil(d * SPLINE_STEP_PER_UNIT)));
    double t0 = 0;
    // Knot intervals are square roots of distances. The 1e-6 floor keeps coincident points from
    // giving zero intervals.
    double t1 = t0 + std::sqrt(std::max(len(p1 - p0), 1e-6));
    double t2 = t1 + std::sqrt(std::max(d, 1e-6));
    double t3 = t2 + std::sqrt(std::max(len(p3 - p2), 1e-6));
    for (int k = 0; k < steps; ++k) {
      P c;
      if (k == 0) {
        c = p1;
      } else {
        // Evaluated with the Barry–Goldman pyramid over the interval from t1 to t2.
        double t = t1 + (t2 - t1) * k / steps;
        P a1 = p0 * ((t1 - t) / (t1 - t0)) + p1 * ((t - t0) / (t1 - t0));
        P a2 = p1 * ((t2 - t) / (t2 - t1)) + p2 * ((t - t1) / (t2 - t1));
        P a3 = p2 * ((t3 - t) / (t3 - t2)) + p3 * ((t - t2) / (t3 - t2));
        P b1 = a1 * ((t2 - t) / (t2 - t0)) + a2 * ((t - t0) / (t2 - t0));
        P b2 = a2 * ((t3 - t) / (t3 - t1)) + a3 * ((t - t1) / (t3 - t1));
        c = b1 * ((t2 - t) / (t2 - t1)) + b2 * ((t - t1) / (t2 - t1));
      }
      sp.push_back(c);
      // Fractional source index: segment 2 with 4 steps gives 2, 2.25, 2.5 and 2.75.
      spSrc.push_back(double(i) + double(k) / steps);
      spCorner.push_back(k == 0 && corner[i]);
    }
  }
  // Each segment omits its end, so the last point is appended once here.
  sp.push_back(pts[n - 1]);
  spSrc.push_back(double(n - 1));
  spCorner.push_back(false);
  const std::vector<double> spPath = cumulative(sp);
  const double spLen = spPath.back();
  Walker srcAt(spPath, spSrc);

  // 5–7. Runs between corners: resampled, smoothed, cut into chunks and fitted with curves.
  std::vector<P> out{sp[0]};
  std::vector<double> outSrc{0.0};
  std::vector<RunInfo> runs;
  // Cuts at each corner sample and at both ends, so consecutive cuts bound a run with no inner
  // corner.
  std::vector<std::size_t> cuts{0};
  for (std::size_t i = 1; i + 1 < sp.size(); ++i)
    if (spCorner[i]) cuts.push_back(i);
  cuts.push_back(sp.size() - 1);
  for (std::size_t r = 0; r + 1 < cuts.size(); ++r) {
    const std::size_t a = cuts[r], b = cuts[r + 1];
    RunInfo info{spPath[a], spPath[b], {}};
    const double runLen = spPath[b] - spPath[a];
    std::vector<P> rs;
    std::vector<double> rsAt;  // spline positions
    {
      std::vector<P> seg(sp.begin() + a, sp.begin() + b + 1);
      std::vector<double> segPath(spPath.begin() + a, spPath.begin() + b + 1);
      for (auto& v : segPath) v -= spPath[a];
      PolyWalker walk(seg, segPath);
      // Each position is computed as count × step, so no error accumulates. Sampling stops when
      // less than half a step remains. Example: length 2 samples 0, 0.7 and 1.4, then the exact
      // end, giving 4 points.
      for (double pos = 0; pos < runLen - RESAMPLE / 2; pos = rs.size() * RESAMPLE) {
        rs.push_back(walk(pos));
        rsAt.push_back(spPath[a] + pos);
      }
      rs.push_back(sp[b]);
      rsAt.push_back(spPath[b]);
    }
    // A run with fewer than four samples contributes only its end point.
    if (rs.size() < 4) {
      out.push_back(sp[b]);
      outSrc.push_back(spSrc[b]);
      runs.push_back(std::move(info));
      continue;
    }
    std::vector<double> rsPos(rsAt.size());
    for (std::size_t i = 0; i < rsAt.size(); ++i) rsPos[i] = rsAt[i] - spPath[a];
    // Regular spacing lets the smoothing reuse its offset weights; the run's ends, and so the
    // corners, stay fixed.
    const std::vector<P> sm = gaussianAlong(rs, rsPos, RUN_SIGMA, RUN_REACH, RESAMPLE);
    const std::vector<double> smPath = cumulative(sm);
    std::vector<std::size_t> chunkCuts{0};
    for (std::size_t i = 1; i + 1 < sm.size(); ++i)
      if (std::floor(smPath[i] / CHUNK) > std::floor(smPath[i - 1] / CHUNK)) chunkCuts.push_back(i);
    chunkCuts.push_back(sm.size() - 1);
    const std::size_t lastIdx = sm.size() - 1;
    auto tangentAt = [&](std::size_t i) {
      // The tangent runs from three samples back to three ahead, clamped at the run's ends.
      P t = unit(sm[std::min(i + 3, lastIdx)] - sm[i >= 3 ? i - 3 : 0]);
      return t;
    };
    for (std::size_t c = 0; c + 1 < chunkCuts.size(); ++c) {
      const std::size_t u = chunkCuts[c], v = chunkCuts[c + 1];
      info.chunkStarts.push_back(rsAt[u]);
      // t2 points back into the chunk, as generate expects. The next chunk's t1 is the same
      // tangent forwards, so chunks join smoothly.
      P t1 = tangentAt(u), t2 = tangentAt(v) * -1;
      if (t1.x == 0 && t1.y == 0) t1 = unit(sm[v] - sm[u]);
      if (t2.x == 0 && t2.y == 0) t2 = unit(sm[u] - sm[v]);
      const std::size_t from = out.size();
      Fitter(sm, out).fit(u, v, t1, t2);
      // Source index: the share of the chunk's sampled length maps onto its span of the spline.
      double total = 0;
      std::vector<double> cum(out.size() - from, 0.0);
      // out[from − 1] is the chunk's start, already in out.
      P prev = out[from - 1];
      for (std::size_t k = from; k < out.size(); ++k) {
        total += len(out[k] - prev);
        cum[k - from] = total;
        prev = out[k];
      }
      for (std::size_t k = from; k < out.size(); ++k) {
        double share = total > 0 ? cum[k - from] / total : 1;
        // Example: for a chunk from spline position 40 to 80, a point at a quarter of the sampled
        // length maps to position 50, then through srcAt to a source index.
        outSrc.push_back(srcAt(rsAt[u] + (rsAt[v] - rsAt[u]) * share));
      }
    }
    runs.push_back(std::move(info));
  }

  const std::size_t m = out.size();
  const std::vector<double> outPath = cumulative(out);
  const double outLen = outPath.back();

  // 8. Body along the output.
  std::vector<double> bodyOut(m);
  for (std::size_t i = 0; i < m; ++i) {
    double sr = std::clamp(outSrc[i], 0.0, double(n - 1));
    std::size_t i0 = static_cast<std::size_t>(std::floor(sr));
    if (i0 >= n - 1) {
      bodyOut[i] = body[n - 1];
    } else {
      double fr = sr - double(i0);
      // Example: sr = 2.4 gives body[2] + 0.4 × (body[3] − body[2]).
      bodyOut[i] = body[i0] + (body[i0 + 1] - body[i0]) * fr;
    }
  }
  // Output spacing is irregular, so every weight comes from the true distance.
  bodyOut = gaussianAlong(bodyOut, outPath, BODY_SIGMA, BODY_REACH);

  // 9. Tail in the output.
  std::vector<double> taper(m, 1.0);
  std::vector<double> alpha;
  // Without a tail, the tail index is the last sample.
  std::uint32_t tail = static_cast<std::uint32_t>(m - 1);
  if (tailStart >= 0) {
    std::size_t t0 = m - 1;
    for (std::size_t i = 0; i < m; ++i)
      if (outSrc[i] >= double(tailStart)) { t0 = i; break; }
    double tailLen = std::min({TAIL_MAX, outLen - outPath[t0], TAIL_SHARE * outLen});
    while (t0 + 1 < m && outLen - outPath[t0] > tailLen) ++t0;
    double left = outLen - outPath[t0];
    if (left >= MIN_TAIL) {
      alpha.assign(m, 1.0);
      for (std::size_t i = t0; i < m; ++i) {
        // r falls from 1 at the tail start to 0 at the tip.
        double r = (outLen - outPath[i]) / left;
        // The taper falls from 1 to 0.15 at the tip; at r = 0.5 it is about 0.751.
        taper[i] = det::sin(r * det::PI / 2) * 0.85 + 0.15;
        // Opacity stays 1 while r ≥ 0.5, then fades to 0.35 at the tip. At r = 0.25 it is 0.5 ×
        // 0.65 + 0.35 = 0.675.
        alpha[i] = (1 - det::cos(std::min(1.0, 2 * r) * det::PI)) / 2 * 0.65 + 0.35;
      }
      tail = static_cast<std::uint32_t>(t0);
    }
  }

  // 10. Settled.
  double settled = 0;
  for (const auto& run : runs) {
    // Takes the first run ending within SETTLE_END of the spline's end. The last run always ends
    // there, so a run is always found.
    if (spLen - run.end > SETTLE_END) continue;
    double at = run.start;
    if (run.chunkStarts.size() >= 2) at = std::max(at, run.chunkStarts.back() - SETTLE_CHUNK_BACK);
    // Backs off SETTLE_BACK more units and converts the spline position to a source index. If that
    // position is not past the spline's start, settled stays 0.
    if (at - SETTLE_BACK > 0) settled = Walker(spPath, spSrc)(at - SETTLE_BACK);
    break;
  }

  // 11. Stops along the tail chord.
  std::vector<double> stops;
  if (!alpha.empty() && tail != m - 1) {
    P a = out[tail], c = out[m - 1] - a;
    double l2 = dot(c, c);
    if (l2 >= 1e-9) {
      double prev = -1;
      for (int k = 0; k <= 12; ++k) {
        // Thirteen samples spread evenly by index over the tail, from its start to the tip.
        std::size_t idx = tail + static_cast<std::size_t>(std::round(k * double(m - 1 - tail) / 12));
        // Each sample is projected onto the chord from the tail start to the tip, clamped to [0,
        // 1].
        double pos = std::clamp(dot(out[idx] - a, c) / l2, 0.0, 1.0);
        // Only strictly increasing positions are kept, so the stops are ordered along the chord.
        if (k == 0 || pos > prev) {
          stops.push_back(pos);
          stops.push_back(alpha[idx]);
          prev = pos;
        }
      }
    }
  }

  shape.points.resize(m * 2);
  for (std::size_t i = 0; i < m; ++i) {
    shape.points[2 * i] = static_cast<float>(out[i].x);
    shape.points[2 * i + 1] = static_cast<float>(out[i].y);
  }
  shape.body = std::move(bodyOut);
  shape.taper = std::move(taper);
  shape.alpha = std::move(alpha);
  shape.tail = tail;
  shape.src = std::move(outSrc);
  shape.settled = settled;
  shape.stops = std::move(stops);
  return shape;
}

}  // namespace norvanta::geom
