#include "board_render/mesh.h"

#include <algorithm>
#include <cmath>

#include "geom/pen_ink.h"
#include "geom/pen_outline.h"
#include "geom/pen_shape.h"

namespace norvanta::render {

namespace {

constexpr double PI = 3.14159265358979323846;
// Largest distance in device px between a curve and its flattened chords at the largest zoom.
constexpr double FLAT_TOL_PX = 0.5;
// Samples of a pen stroke are merged while they stay within this many device px at the largest zoom.
constexpr double SIMPLIFY_PX = 0.5;
// A turn between chords sharper than this (cosine below) gets a full disc, as the 2-D outline.
constexpr double SHARP_COS = -0.2;
// The pen's smallest radius in canvas px (thin ≥ 1.75 px wide, medium ≥ 2 px, thick ≥ 4 px).
double penMinRadiusPx(double size) { return std::max(0.875, 0.25 * size); }

struct P {
  double x, y;
};
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator*(P a, double k) { return {a.x * k, a.y * k}; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }
double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double len(P a) { return std::sqrt(dot(a, a)); }
P mid(P a, P b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Segments for an arc of `angle` radians at radius r (units) so that it stays within the tolerance.
int arcSteps(double r, double angle, double pxPerUnit) {
  double rpx = r * pxPerUnit;
  if (!(rpx > FLAT_TOL_PX) || !(angle > 0)) return 1;
  double step = 2 * std::acos(std::max(-1.0, 1 - FLAT_TOL_PX / rpx));
  return std::clamp(int(std::ceil(angle / step)), 1, 64);
}

// Appends triangle strips. Each primitive starts a strip of its own, joined to what came before
// by two repeated vertices (triangles without area, which draw nothing), so that a whole object
// and neighbouring objects in storage draw as one strip.
class Emitter {
 public:
  explicit Emitter(Mesh& out) : out_(out) {}
  void start(P p, std::uint32_t col) {
    Vertex v = vtx(p, col);
    if (!out_.empty()) {
      out_.push_back(out_.back());
      out_.push_back(v);
    }
    out_.push_back(v);
  }
  void put(P p, std::uint32_t col) { out_.push_back(vtx(p, col)); }
  void tri(P a, P b, P c, std::uint32_t col) {
    start(a, col);
    put(b, col);
    put(c, col);
  }
  // Corners in order around the quad.
  void quad(P a, P b, P c, P d, std::uint32_t ca, std::uint32_t cb, std::uint32_t cc, std::uint32_t cd) {
    start(a, ca);
    put(b, cb);
    put(d, cd);
    put(c, cc);
  }
  // A convex polygon, zigzagging between its two ends.
  void convex(const std::vector<P>& v, std::uint32_t col) {
    if (v.size() < 3) return;
    start(v[0], col);
    std::size_t lo = 1, hi = v.size() - 1;
    bool fromLo = true;
    while (lo <= hi) {
      put(fromLo ? v[lo++] : v[hi--], col);
      fromLo = !fromLo;
    }
  }
  // A fan about c from angle a0 over `sweep` radians (either sign, at most a half turn).
  void fan(P c, double r, double a0, double sweep, std::uint32_t col, double pxPerUnit) {
    int n = arcSteps(r, std::abs(sweep), pxPerUnit);
    std::vector<P> v{c};
    for (int k = 0; k <= n; ++k) {
      double a = a0 + sweep * k / n;
      v.push_back(c + P{std::cos(a), std::sin(a)} * r);
    }
    convex(v, col);
  }
  void disc(P c, double r, std::uint32_t col, double pxPerUnit) {
    int n = std::max(6, arcSteps(r, 2 * PI, pxPerUnit));
    std::vector<P> v;
    for (int k = 0; k < n; ++k) v.push_back(c + P{std::cos(2 * PI * k / n), std::sin(2 * PI * k / n)} * r);
    convex(v, col);
  }
  // One cross-section (left, right) of a swept stroke; the first of a run continues the strip
  // when the strip already ends with it.
  void pair(P l, P r, std::uint32_t cl, std::uint32_t cr, bool first) {
    Vertex vl = vtx(l, cl), vr = vtx(r, cr);
    if (first) {
      const std::size_t n = out_.size();
      if (n >= 2 && same(out_[n - 2], vl) && same(out_[n - 1], vr)) return;
      start(l, cl);
      out_.push_back(vr);
      return;
    }
    out_.push_back(vl);
    out_.push_back(vr);
  }

 private:
  static Vertex vtx(P p, std::uint32_t col) { return {float(p.x), float(p.y), col}; }
  static bool same(const Vertex& a, const Vertex& b) { return a.x == b.x && a.y == b.y && a.rgba == b.rgba; }
  Mesh& out_;
};

P pointAt(std::span<const float> pts, std::size_t i) { return {pts[2 * i], pts[2 * i + 1]}; }

std::vector<P> pointList(std::span<const float> pts) {
  std::vector<P> v;
  v.reserve(pts.size() / 2);
  for (std::size_t i = 0; i + 1 < pts.size(); i += 2) v.push_back({pts[i], pts[i + 1]});
  return v;
}

// A single point is drawn as a tiny segment so that it shows.
std::vector<P> drawnPoints(std::span<const float> pts) {
  std::vector<P> v = pointList(pts);
  if (v.size() == 1) v.push_back({v[0].x + 0.01, v[0].y});
  return v;
}

enum class Cap { Round, Butt };
enum class Join { Round, Miter };

// A constant-width stroke of a polyline, as a 2-D canvas strokes it.
void strokePolyline(Emitter& e, const std::vector<P>& in, bool closed, double half, Cap cap, Join join,
                    std::uint32_t col, double pxPerUnit) {
  // Drop repeated points: they have no direction.
  std::vector<P> p;
  p.reserve(in.size());
  for (const P& q : in)
    if (p.empty() || len(q - p.back()) > 1e-9) p.push_back(q);
  if (closed && p.size() > 1 && len(p.front() - p.back()) <= 1e-9) p.pop_back();
  if (p.size() < 2) {
    if (!p.empty() && cap == Cap::Round) e.disc(p[0], half, col, pxPerUnit);
    return;
  }
  const std::size_t n = p.size();
  const std::size_t segs = closed ? n : n - 1;
  auto dirOf = [&](std::size_t s) {
    P d = p[(s + 1) % n] - p[s];
    return d * (1 / len(d));
  };
  for (std::size_t s = 0; s < segs; ++s) {
    P a = p[s], b = p[(s + 1) % n];
    P d = dirOf(s);
    P nrm{-d.y * half, d.x * half};
    e.quad(a + nrm, b + nrm, b - nrm, a - nrm, col, col, col, col);
  }
  // Joins at every vertex that has a segment on both sides.
  for (std::size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
    std::size_t sIn = (v + segs - 1) % segs;
    P d0 = dirOf(sIn), d1 = dirOf(v % segs);
    double c = cross(d0, d1);
    double cosT = std::clamp(dot(d0, d1), -1.0, 1.0);
    if (std::abs(c) < 1e-12 && cosT > 0) continue;  // straight on
    // The gap opens on the side away from the turn.
    double s = c > 0 ? -1 : 1;
    P n0{-d0.y * s, d0.x * s}, n1{-d1.y * s, d1.x * s};
    const P& q = p[v];
    if (join == Join::Miter) {
      // Miter length over line width is 1 / sin(interior angle / 2); beyond the limit, a bevel.
      double interior = PI - std::acos(cosT);
      double sinHalf = std::sin(interior / 2);
      if (sinHalf > 1e-9 && 1 / sinHalf <= MITER_LIMIT) {
        P bis = n0 + n1;
        double bl = len(bis);
        if (bl > 1e-12) {
          P m = q + bis * (half / sinHalf / bl);
          e.quad(q, q + n0 * half, m, q + n1 * half, col, col, col, col);
          continue;
        }
      }
      e.tri(q, q + n0 * half, q + n1 * half, col);
    } else {
      double a0 = std::atan2(n0.y, n0.x);
      double sweep = std::atan2(cross(n0, n1), dot(n0, n1));
      e.fan(q, half, a0, sweep, col, pxPerUnit);
    }
  }
  if (!closed && cap == Cap::Round) {
    P d0 = dirOf(0);
    e.fan(p[0], half, std::atan2(d0.x, -d0.y), PI, col, pxPerUnit);  // from the left normal round the back
    P d1 = dirOf(n - 2);
    e.fan(p[n - 1], half, std::atan2(-d1.x, d1.y), PI, col, pxPerUnit);
  }
}

// Cuts a polyline into its dashes (on, off lengths in units), dashes crossing vertices keep them.
std::vector<std::vector<P>> dashes(const std::vector<P>& in, bool closed, double on, double off) {
  std::vector<P> p = in;
  if (closed && p.size() > 1) p.push_back(p.front());
  std::vector<std::vector<P>> out;
  if (p.size() < 2 || !(on > 0) || !(off >= 0)) {
    out.push_back(in);
    return out;
  }
  bool drawing = true;
  double left = on;
  std::vector<P> cur{p[0]};
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    P a = p[i], b = p[i + 1];
    double segLen = len(b - a), pos = 0;
    while (segLen - pos > left) {
      pos += left;
      P q = a + (b - a) * (pos / segLen);
      if (drawing) {
        cur.push_back(q);
        out.push_back(std::move(cur));
        cur.clear();
      } else {
        cur = {q};
      }
      drawing = !drawing;
      left = drawing ? on : off;
    }
    left -= segLen - pos;
    if (drawing) cur.push_back(b);
  }
  if (drawing && cur.size() > 1) out.push_back(std::move(cur));
  return out;
}

void strokeShape(Emitter& e, const std::vector<P>& pts, bool closed, double width, Cap cap, Join join, bool dashed,
                 std::uint32_t col, double pxPerUnit) {
  if (!dashed) {
    strokePolyline(e, pts, closed, width / 2, cap, join, col, pxPerUnit);
    return;
  }
  for (const auto& d : dashes(pts, closed, DASH_ON * width, DASH_OFF * width))
    strokePolyline(e, d, false, width / 2, cap, join, col, pxPerUnit);
}

P rotateAbout(P q, P c, double rot) {
  if (rot == 0) return q;
  double cs = std::cos(rot), sn = std::sin(rot);
  P d = q - c;
  return {c.x + d.x * cs - d.y * sn, c.y + d.x * sn + d.y * cs};
}

// Drops samples that the straight run between their kept neighbours reproduces within `tol`
// units (centre, radius and opacity), so that dense, nearly straight stretches of a stroke cost a
// few quads instead of one per sample. Greedy from the start: the kept prefix of a growing stroke
// stays the same. Ends and sharp turns are always kept.
void simplify(PenSamples& s, double tol) {
  const std::size_t n = s.radii.size();
  if (n < 3 || !(tol > 0)) return;
  constexpr std::size_t RUN_MAX = 24;  // samples one kept segment may stand for
  auto pt = [&](std::size_t i) { return P{s.points[2 * i], s.points[2 * i + 1]}; };
  std::vector<std::size_t> keep{0};
  std::size_t a = 0;
  for (std::size_t b = 2; b < n; ++b) {
    // Can the segment a → b stand for every sample strictly between?
    bool ok = b - a <= RUN_MAX;
    P pa = pt(a), pb = pt(b), d = pb - pa;
    double dl = dot(d, d);
    for (std::size_t i = a + 1; ok && i < b; ++i) {
      P q = pt(i);
      double t = dl > 0 ? std::clamp(dot(q - pa, d) / dl, 0.0, 1.0) : 0;
      P on = pa + d * t;
      double r = s.radii[a] + (s.radii[b] - s.radii[a]) * t;
      ok = len(q - on) <= tol && std::abs(s.radii[i] - r) <= tol &&
           (s.alpha.empty() || std::abs(s.alpha[i] - (s.alpha[a] + (s.alpha[b] - s.alpha[a]) * t)) <= 1.0 / 255);
      // A turn back (the samples do not advance along the segment) is kept.
      if (ok && i > a && dot(q - pt(i - 1), d) < 0) ok = false;
    }
    if (!ok) {
      keep.push_back(b - 1);
      a = b - 1;
    }
  }
  keep.push_back(n - 1);
  if (keep.size() == n) return;
  PenSamples out;
  out.points.reserve(2 * keep.size());
  out.radii.reserve(keep.size());
  for (std::size_t i : keep) {
    out.points.push_back(s.points[2 * i]);
    out.points.push_back(s.points[2 * i + 1]);
    out.radii.push_back(s.radii[i]);
    if (!s.alpha.empty()) out.alpha.push_back(s.alpha[i]);
  }
  s = std::move(out);
}

bool allFinite(std::span<const float> v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

}  // namespace

std::uint32_t withAlpha(std::uint32_t rgba, double factor) {
  double a = double(rgba >> 24) * std::clamp(factor, 0.0, 1.0);
  return (rgba & 0x00ffffffu) | (std::uint32_t(std::lround(a)) << 24);
}

PenSamples penSamples(std::uint32_t kind, std::span<const float> points, std::span<const std::uint8_t> ink, double size,
                      double scale) {
  PenSamples s;
  if (!allFinite(points)) return s;
  const double minR = penMinRadiusPx(size) / std::max(1e-6, scale);
  if (kind == KIND_INK && points.size() >= 2) {
    std::vector<std::uint8_t> own;
    if (ink.empty()) {
      own = geom::penInk(points, {}, true);
      ink = own;
    }
    geom::InkShape shape = geom::penShape(points, ink);
    const std::size_t n = shape.body.size();
    if (n > 0) {
      s.points = std::move(shape.points);
      s.radii.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        s.radii[i] = float(std::max(size / 2 * shape.body[i], minR) * shape.taper[i]);
      // The body is solid; only a tail with opacity stops fades towards its tip.
      if (!shape.stops.empty() && shape.tail < n - 1 && shape.alpha.size() == n) {
        s.alpha.assign(n, 1.0f);
        for (std::size_t i = shape.tail; i < n; ++i) s.alpha[i] = float(shape.alpha[i]);
      }
      simplify(s, SIMPLIFY_PX / (std::max(1e-6, scale) * ZOOM_MAX));
      return s;
    }
  }
  std::vector<double> radii = geom::strokeRadii(points, size);
  s.points.assign(points.begin(), points.begin() + radii.size() * 2);
  s.radii.resize(radii.size());
  for (std::size_t i = 0; i < radii.size(); ++i) s.radii[i] = float(std::max(minR, radii[i]));
  simplify(s, SIMPLIFY_PX / (std::max(1e-6, scale) * ZOOM_MAX));
  return s;
}

void meshPen(const PenSamples& s, std::uint32_t rgba, double scale, Mesh& out, std::vector<std::uint32_t>* segStart,
             std::size_t fromSeg) {
  const std::size_t n = s.radii.size();
  const double pxPerUnit = scale * ZOOM_MAX;
  Emitter e(out);
  if (segStart) segStart->resize(n + 1);
  auto mark = [&](std::size_t seg) {
    if (segStart) (*segStart)[seg] = std::uint32_t(out.size());
  };
  auto colourAt = [&](double a) { return s.alpha.empty() ? rgba : withAlpha(rgba, a); };
  if (n == 0) return;
  if (n == 1) {
    mark(0);
    if (fromSeg == 0) e.disc(pointAt(s.points, 0), std::max<double>(s.radii[0], 0.5 / std::max(1e-6, scale)), colourAt(s.alpha.empty() ? 1 : s.alpha[0]), pxPerUnit);
    mark(1);
    return;
  }
  auto X = [&](std::size_t i) { return pointAt(s.points, i); };
  auto A = [&](std::size_t i) { return s.alpha.empty() ? 1.0 : double(s.alpha[i]); };
  // Unit normals (left of travel) from the chord between each point's neighbours; sharp turns.
  std::vector<P> nrm(n);
  std::vector<std::uint8_t> sharp(n, 0);
  P last{0, -1};
  for (std::size_t i = 0; i < n; ++i) {
    P d = X(std::min(n - 1, i + 1)) - X(i == 0 ? 0 : i - 1);
    double l = len(d);
    if (l > 1e-9) last = {d.y / l, -d.x / l};
    nrm[i] = last;
    if (i > 0 && i < n - 1) {
      P a = X(i) - X(i - 1), b = X(i + 1) - X(i);
      double la = len(a), lb = len(b);
      if (la > 1e-9 && lb > 1e-9 && dot(a, b) / (la * lb) < SHARP_COS) sharp[i] = 1;
    }
  }
  auto edge = [&](std::size_t i, double side) { return X(i) + nrm[i] * (side * s.radii[i]); };
  // Both edges sampled in step: quads between consecutive pairs (left, right) of edge points.
  auto strip = [&](const P* l, const P* r, const double* a, int count) {
    for (int k = 0; k < count; ++k) e.pair(l[k], r[k], colourAt(a[k]), colourAt(a[k]), k == 0);
  };
  auto line = [&](P l0, P l1, P r0, P r1, double a0, double a1) {
    P l[2] = {l0, l1}, r[2] = {r0, r1};
    double a[2] = {a0, a1};
    strip(l, r, a, 2);
  };
  for (std::size_t i = fromSeg; i < n; ++i) {
    mark(i);
    if (i == 0) {
      // Round cap at the start, then the first half segment.
      const P& q = X(0);
      e.fan(q, s.radii[0], std::atan2(-nrm[0].y, -nrm[0].x), PI, colourAt(A(0)), pxPerUnit);
      line(edge(0, 1), mid(edge(0, 1), edge(1, 1)), edge(0, -1), mid(edge(0, -1), edge(1, -1)), A(0), (A(0) + A(1)) / 2);
      continue;
    }
    if (i == n - 1) {
      line(mid(edge(i - 1, 1), edge(i, 1)), edge(i, 1), mid(edge(i - 1, -1), edge(i, -1)), edge(i, -1), (A(i - 1) + A(i)) / 2, A(i));
      continue;
    }
    P l0 = mid(edge(i - 1, 1), edge(i, 1)), l1 = mid(edge(i, 1), edge(i + 1, 1));
    P r0 = mid(edge(i - 1, -1), edge(i, -1)), r1 = mid(edge(i, -1), edge(i + 1, -1));
    double a0 = (A(i - 1) + A(i)) / 2, a1 = (A(i) + A(i + 1)) / 2;
    if (sharp[i]) {
      line(l0, edge(i, 1), r0, edge(i, -1), a0, A(i));
      e.disc(X(i), s.radii[i], colourAt(A(i)), pxPerUnit);
      line(edge(i, 1), l1, edge(i, -1), r1, A(i), a1);
      continue;
    }
    // Quadratic edges with the edge points as control points, flattened within the tolerance.
    P lc = edge(i, 1), rc = edge(i, -1);
    double dev = std::max(len(lc - mid(l0, l1)), len(rc - mid(r0, r1))) / 2 * pxPerUnit;
    int steps = std::clamp(int(std::ceil(std::sqrt(dev / FLAT_TOL_PX))), 1, 16);
    P l[17], r[17];
    double a[17];
    for (int k = 0; k <= steps; ++k) {
      double t = double(k) / steps, u = 1 - t;
      l[k] = l0 * (u * u) + lc * (2 * u * t) + l1 * (t * t);
      r[k] = r0 * (u * u) + rc * (2 * u * t) + r1 * (t * t);
      a[k] = a0 * (u * u) + A(i) * (2 * u * t) + a1 * (t * t);
    }
    strip(l, r, a, steps + 1);
  }
  mark(n);
  // Round cap at the end.
  const std::size_t z = n - 1;
  e.fan(X(z), s.radii[z], std::atan2(nrm[z].y, nrm[z].x), PI, colourAt(A(z)), pxPerUnit);
}

std::size_t firstChangedSegment(const PenSamples& before, const PenSamples& after) {
  const std::size_t n0 = before.radii.size(), n1 = after.radii.size();
  if ((before.alpha.empty()) != (after.alpha.empty())) return 0;
  std::size_t d = 0;
  const std::size_t common = std::min(n0, n1);
  while (d < common && before.points[2 * d] == after.points[2 * d] && before.points[2 * d + 1] == after.points[2 * d + 1] &&
         before.radii[d] == after.radii[d] && (before.alpha.empty() || before.alpha[d] == after.alpha[d]))
    ++d;
  if (d == n0 && d == n1) return n1;  // the same samples: only the end cap is redone
  // Segment i reads samples i − 2 … i + 2 (normals and sharp turns read the neighbours).
  return d >= 2 ? d - 2 : 0;
}

namespace {

template <typename G>
void meshKind(std::uint32_t kind, std::uint32_t rgba, const G& g, double size, double scale, double pxPerUnit, bool dashed,
              std::span<const float> points, std::span<const std::uint8_t> ink, Mesh& out) {
  Emitter e(out);
  switch (kind) {
    case KIND_PEN:
    case KIND_INK: {
      if (points.size() < 2) return;
      meshPen(penSamples(kind, points, ink, size, scale), rgba, scale, out);
      return;
    }
    case KIND_HIGHLIGHT:
    case KIND_HIGHLIGHT_OVER: {
      if (points.size() < 2) return;
      strokePolyline(e, drawnPoints(points), false, HIGHLIGHT_WIDTH / 2, Cap::Butt, Join::Round,
                     withAlpha(rgba, HIGHLIGHT_ALPHA), pxPerUnit);
      return;
    }
    case KIND_LINE:
    case KIND_ARROW: {
      if (points.size() < 4) return;
      P a = pointAt(points, 0), b = pointAt(points, 1);
      strokeShape(e, {a, b}, false, size, Cap::Round, Join::Round, dashed, rgba, pxPerUnit);
      if (kind == KIND_ARROW) {
        double l = std::max(ARROW_MIN_PX / scale, 3 * size);
        double ang = std::atan2(b.y - a.y, b.x - a.x);
        P s0 = b - P{std::cos(ang - PI / 6), std::sin(ang - PI / 6)} * l;
        P s1 = b - P{std::cos(ang + PI / 6), std::sin(ang + PI / 6)} * l;
        e.tri(b, s0, s1, rgba);
      }
      return;
    }
    case KIND_RECT:
    case KIND_ELLIPSE: {
      double x = g(G_BOX_X), y = g(G_BOX_Y), w = g(G_BOX_W), h = g(G_BOX_H);
      if (w == 0 && h == 0) {
        // While being dragged the shape is the box of its first two points.
        if (points.size() < 4) return;
        P a = pointAt(points, 0), b = pointAt(points, 1);
        x = std::min(a.x, b.x), y = std::min(a.y, b.y), w = std::abs(b.x - a.x), h = std::abs(b.y - a.y);
      }
      P c{x + w / 2, y + h / 2};
      if (g(G_BOX_W) != 0 || g(G_BOX_H) != 0) c = {g(G_CX), g(G_CY)};
      const double rot = g(G_ROT);
      std::vector<P> outline;
      Join join = Join::Round;
      if (kind == KIND_RECT) {
        outline = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        join = Join::Miter;
      } else {
        double rx = w / 2, ry = h / 2;
        int steps = std::max(12, arcSteps(std::max(rx, ry), 2 * PI, pxPerUnit));
        for (int k = 0; k < steps; ++k) {
          double t = 2 * PI * k / steps;
          outline.push_back({x + rx + rx * std::cos(t), y + ry + ry * std::sin(t)});
        }
      }
      for (P& q : outline) q = rotateAbout(q, c, rot);
      strokeShape(e, outline, true, size, Cap::Round, join, dashed, rgba, pxPerUnit);
      return;
    }
    case KIND_POLYGON: {
      if (points.empty()) return;
      std::vector<P> pts = drawnPoints(points);
      bool closed = points.size() >= 6;
      strokeShape(e, pts, closed, size, Cap::Round, closed ? Join::Miter : Join::Round, dashed, rgba, pxPerUnit);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void meshObject(std::uint32_t kind, std::uint32_t rgba, std::span<const float> geom, std::span<const float> points,
                std::span<const std::uint8_t> ink, Mesh& out) {
  auto g = [&](std::size_t i) { return i < geom.size() && std::isfinite(geom[i]) ? double(geom[i]) : 0.0; };
  const double size = g(G_SIZE) > 0 ? g(G_SIZE) : DEFAULT_SIZE;
  const double scale = g(G_SCALE) > 0 ? g(G_SCALE) : 1;
  const double pxPerUnit = scale * ZOOM_MAX;
  const bool dashed = g(G_DASHED) != 0;
  const std::size_t begin = out.size();
  // A point that is not a number makes the whole object unusable: nothing is drawn.
  if (!allFinite(points)) return;
  meshKind(kind, rgba, g, size, scale, pxPerUnit, dashed, points, ink, out);
  // The first and last vertex repeated: objects side by side in storage join without a seam.
  if (out.size() > begin) {
    out.insert(out.begin() + std::ptrdiff_t(begin), out[begin]);
    out.push_back(out.back());
  }
}

void meshDots(double radius, double pxPerUnit, std::uint32_t rgba, Mesh& out) {
  if (!(radius > 0)) return;
  Emitter e(out);
  for (double y = 32; y < 900; y += 64)
    for (double x = 32; x < 1600; x += 64) e.disc({x, y}, radius, rgba, pxPerUnit);
}

Bounds meshBounds(std::span<const Vertex> mesh) {
  Bounds b;
  if (mesh.empty()) return b;
  b.x0 = b.x1 = mesh[0].x;
  b.y0 = b.y1 = mesh[0].y;
  for (const Vertex& v : mesh) {
    b.x0 = std::min(b.x0, v.x), b.x1 = std::max(b.x1, v.x);
    b.y0 = std::min(b.y0, v.y), b.y1 = std::max(b.y1, v.y);
  }
  return b;
}

}  // namespace norvanta::render
