/*
 * Hit-tests and drives an interactive move, rotate or resize of a selection frame, a rotated box
 * given by centre, size and angle. begin records the handle, the start box and pointer, and the
 * snap targets. Each update computes the whole affine from that start state and the current
 * pointer, not from the previous update, and writes it with the new frame, the snap guides and,
 * for similar transforms, an integer transform. inverseTransform, writeIntXf and readIntXf handle
 * those integer transforms.
 */
#include "board_core/selection_transform.h"

#include <algorithm>
#include <cmath>

#include "geom/det_math.h"
#include "geom/rotation.h"

namespace norvanta::board_core {

namespace {

constexpr double PI = geom::det::PI;
constexpr double TINY = 2.2e-16;
constexpr double PAGE_W = 1600, PAGE_H = 900;

struct Dir {
  int fx, fy;
};
// Direction of each handle in the frame's local coordinates, with y growing downward so north is
// −1; other handles give (0, 0).
Dir dirOf(Handle h) {
  switch (h) {
    case H_N: return {0, -1};
    case H_S: return {0, 1};
    case H_E: return {1, 0};
    case H_W: return {-1, 0};
    case H_NE: return {1, -1};
    case H_NW: return {-1, -1};
    case H_SE: return {1, 1};
    case H_SW: return {-1, 1};
    default: return {0, 0};
  }
}
bool isCorner(Handle h) { return h == H_NE || h == H_NW || h == H_SE || h == H_SW; }

// p in the frame's local coordinates.
void toLocal(const Obb& b, double x, double y, double& lx, double& ly) {
  // Rotates the offset from the centre by −rot, so the box becomes axis-aligned about the origin.
  double c = std::cos(-b.rot), s = std::sin(-b.rot);
  double dx = x - b.cx, dy = y - b.cy;
  lx = c * dx - s * dy;
  ly = s * dx + c * dy;
}

// std::round rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
double roundHalfAway(double v) { return std::round(v); }

// Wraps an angle into (−π, π].
double wrapPi(double a) {
  while (a <= -PI) a += 2 * PI;
  while (a > PI) a -= 2 * PI;
  return a;
}

// Affine as x' = a·x + c·y + e, y' = b·x + d·y + f, identity by default, together with the scale
// factors, the new frame and the snap guides (axis 0 for x, 1 for y).
struct Result {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  double rotation = 0, scale = 1, sx = 1, sy = 1;
  bool similar = true;
  Obb frame;
  std::vector<std::pair<std::uint8_t, double>> guides;
};

}  // namespace

Handle hitHandle(const Obb& box, double x, double y, double tol, double gap, bool corners, bool edges, bool rotate) {
  double lx, ly;
  toLocal(box, x, y, lx, ly);
  const double hw = box.w / 2, hh = box.h / 2;
  // The rotate handle sits gap units above the middle of the top edge and takes precedence over
  // every other handle.
  if (rotate && std::hypot(lx, ly - (-hh - gap)) <= tol) return H_ROTATE;
  // Inset is a quarter of the smaller side, capped at tol: w = 40, h = 20, tol = 8 gives min(5, 8)
  // = 5.
  const double inset = std::max(0.0, std::min(std::min(hw, hh) / 2, tol));
  if (corners) {
    for (Handle h : {H_NW, H_NE, H_SE, H_SW}) {
      Dir d = dirOf(h);
      // A corner hits from outside the box, or from inside only within inset of both edges, so on
      // a small box the interior near a corner still grabs the box for moving.
      if (std::hypot(lx - d.fx * hw, ly - d.fy * hh) <= tol &&
          (std::fabs(lx) > hw || std::fabs(ly) > hh ||
           (std::fabs(lx) >= hw - inset && std::fabs(ly) >= hh - inset)))
        return h;
    }
  }
  if (edges) {
    // Horizontal edges are tested only where the pointer lies over the box's width and the height
    // is not degenerate; the vertical edges below mirror this.
    if (std::fabs(lx) <= hw && hh > TINY) {
      double d = -ly - hh;
      if (-inset <= d && d <= tol) return H_N;
      d = ly - hh;
      if (-inset <= d && d <= tol) return H_S;
    }
    if (std::fabs(ly) <= hh && hw > TINY) {
      double d = lx - hw;
      if (-inset <= d && d <= tol) return H_E;
      d = -lx - hw;
      if (-inset <= d && d <= tol) return H_W;
    }
  }
  // The box is grabbed for moving inside it, or within tol of its centre along an axis where it is
  // thinner than tol.
  if (std::fabs(lx) <= std::max(hw, tol) && std::fabs(ly) <= std::max(hh, tol)) return H_MOVE;
  return H_NONE;
}

bool SelectionTransform::begin(std::uint8_t handle, const Obb& box, double x, double y, bool freeCorners,
                               std::vector<double> snapXs, std::vector<double> snapYs, double tolerance,
                               double minSize) {
  // Handle codes above H_SW are refused, and the stored state is left as it was.
  if (handle > H_SW) return false;
  active_ = true;
  handle_ = static_cast<Handle>(handle);
  box_ = box;
  px_ = x;
  py_ = y;
  freeCorners_ = freeCorners;
  // Snap targets are the caller's finite values plus the page's edges and centre line.
  auto finite = [](std::vector<double> v, std::initializer_list<double> page) {
    std::vector<double> out;
    for (double t : v)
      if (std::isfinite(t)) out.push_back(t);
    out.insert(out.end(), page);
    return out;
  };
  xs_ = finite(std::move(snapXs), {0, PAGE_W / 2, PAGE_W});
  ys_ = finite(std::move(snapYs), {0, PAGE_H / 2, PAGE_H});
  tolerance_ = std::isfinite(tolerance) ? std::max(0.0, tolerance) : 0;
  minSize_ = std::isfinite(minSize) ? std::max(0.0, minSize) : 0;
  return true;
}

bool SelectionTransform::update(double x, double y, bool shift, bool alt, Writer& out) {
  if (!active_) return false;
  Result r;
  r.frame = box_;
  const double cs = std::cos(box_.rot), sn = std::sin(box_.rot);
  if (handle_ == H_NONE || handle_ == H_MOVE) {
    double dx = x - px_, dy = y - py_;
    // Axis-aligned bounds of the rotated frame.
    const double ex = std::fabs(cs) * box_.w / 2 + std::fabs(sn) * box_.h / 2;
    const double ey = std::fabs(sn) * box_.w / 2 + std::fabs(cs) * box_.h / 2;
    bool guideX = false, guideY = false;
    double gx = 0, gy = 0;
    if (!alt && tolerance_ > 0) {
      // Tries the moved box's low edge, centre and high edge against every target; the nearest
      // within tolerance wins (the first on a tie) and its offset is added to the move.
      auto snap = [&](double centre, double half, const std::vector<double>& targets, double& delta,
                      bool& found, double& at) {
        const double cands[3] = {centre + delta - half, centre + delta, centre + delta + half};
        double best = tolerance_;
        bool any = false;
        double fix = 0;
        for (double cand : cands)
          for (double t : targets) {
            double dist = std::fabs(t - cand);
            if (dist <= tolerance_ && (!any || dist < best)) {
              any = true;
              best = dist;
              fix = t - cand;
              at = t;
            }
          }
        if (any) {
          delta += fix;
          found = true;
        }
      };
      snap(box_.cx, ex, xs_, dx, guideX, gx);
      snap(box_.cy, ey, ys_, dy, guideY, gy);
    }
    // The centre is kept on the page; a guide is dropped when clamping moved the box off its snap.
    const double ncx = std::clamp(box_.cx + dx, 0.0, PAGE_W), ncy = std::clamp(box_.cy + dy, 0.0, PAGE_H);
    if (ncx != box_.cx + dx) guideX = false;
    if (ncy != box_.cy + dy) guideY = false;
    r.e = ncx - box_.cx;
    r.f = ncy - box_.cy;
    r.frame.cx = ncx;
    r.frame.cy = ncy;
    if (guideX) r.guides.push_back({0, gx});
    if (guideY) r.guides.push_back({1, gy});
  } else if (handle_ == H_ROTATE) {
    // The new angle is the start angle plus how far the pointer has turned about the centre since
    // begin.
    double target = box_.rot + std::atan2(y - box_.cy, x - box_.cx) - std::atan2(py_ - box_.cy, px_ - box_.cx);
    target = wrapPi(target);
    if (!shift) {
      // Without shift the angle snaps to a 45° multiple only within 0.0698 radians of it; with
      // shift it always rounds to 15° steps.
      double step = PI / 4, near = std::round(target / step) * step;
      if (std::fabs(target - near) <= 0.0698) target = near;
    } else {
      double step = PI / 12;
      target = std::round(target / step) * step;
    }
    const double diff = wrapPi(target - box_.rot);
    const double c = std::cos(diff), s = std::sin(diff);
    r.a = c;
    r.b = s;
    r.c = -s;
    r.d = c;
    // The offset keeps the box's centre fixed under the rotation.
    r.e = box_.cx - (c * box_.cx - s * box_.cy);
    r.f = box_.cy - (s * box_.cx + c * box_.cy);
    r.rotation = diff;
    r.frame.rot = target;
  } else {
    const Dir dir = dirOf(handle_);
    double lx, ly;
    toLocal(box_, x, y, lx, ly);
    const double hw = box_.w / 2, hh = box_.h / 2;
    // The anchor is the point opposite the dragged handle, in local coordinates; for an edge
    // handle it is the middle of the opposite edge.
    const double ax = -dir.fx * hw, ay = -dir.fy * hh;
    // Smallest allowed scale per axis is minSize over that side, never above 1; a side of about
    // zero allows only 1.
    const double minX = box_.w > 1e-9 ? std::min(minSize_ / box_.w, 1.0) : 1;
    const double minY = box_.h > 1e-9 ? std::min(minSize_ / box_.h, 1.0) : 1;
    double sx = 1, sy = 1;
    if (isCorner(handle_) && !(shift && freeCorners_)) {
      const double vx = dir.fx * box_.w, vy = dir.fy * box_.h;
      const double len2 = vx * vx + vy * vy;
      // Uniform scale projects the pointer's offset from the anchor onto the anchor-to-corner
      // diagonal: w = 100, h = 50, SE, pointer at local (75, 37.5) gives (125·100 + 62.5·50)/12500
      // = 1.25.
      double s = len2 > 1e-12 ? ((lx - ax) * vx + (ly - ay) * vy) / len2 : 1;
      s = std::max(s, std::max(minX, minY));
      sx = sy = s;
    } else {
      // An edge handle scales only its own axis; the other stays 1.
      if (dir.fx != 0 && box_.w > 1e-9) sx = std::max((lx - ax) / (dir.fx * box_.w), minX);
      if (dir.fy != 0 && box_.h > 1e-9) sy = std::max((ly - ay) / (dir.fy * box_.h), minY);
    }
    // The local scale diag(sx, sy) turned into board axes, R·S·Rᵀ, so a rotated box stretches
    // along its own sides.
    r.a = sx * cs * cs + sy * sn * sn;
    r.b = r.c = (sx - sy) * cs * sn;
    r.d = sy * cs * cs + sx * sn * sn;
    // The anchor in board coordinates stays where it is.
    const double bx = box_.cx + cs * ax - sn * ay, by = box_.cy + sn * ax + cs * ay;
    r.e = bx - (r.a * bx + r.c * by);
    r.f = by - (r.b * bx + r.d * by);
    r.sx = sx;
    r.sy = sy;
    // A uniform scale counts as similar and alone reports a single scale; otherwise scale stays 1.
    r.similar = std::fabs(sx - sy) < 1e-12;
    r.scale = r.similar ? sx : 1;
    r.frame.w = box_.w * sx;
    r.frame.h = box_.h * sy;
    // The new centre is the anchor plus the scaled anchor-to-centre offset.
    const double nlx = ax + (-ax) * sx, nly = ay + (-ay) * sy;  // new centre, local
    r.frame.cx = box_.cx + cs * nlx - sn * nly;
    r.frame.cy = box_.cy + sn * nlx + cs * nly;
  }
  // Output order: six affine numbers, rotation, scale, sx, sy, similar flag, frame centre, size
  // and angle, then the guide count and each guide's axis and position.
  for (double v : {r.a, r.b, r.c, r.d, r.e, r.f}) out.f64(v);
  out.f64(r.rotation);
  out.f64(r.scale);
  out.f64(r.sx);
  out.f64(r.sy);
  out.boolean(r.similar);
  for (double v : {r.frame.cx, r.frame.cy, r.frame.w, r.frame.h, r.frame.rot}) out.f64(v);
  out.u32(static_cast<std::uint32_t>(r.guides.size()));
  for (const auto& [axis, at] : r.guides) {
    out.u8(axis);
    out.f64(at);
  }
  std::optional<geom::IntTransform> xf;
  // The integer transform exists only for similar results: matrix entries in millionths, offsets
  // in tenths, rotation in hundredths of a degree, scale in millionths.
  if (r.similar) {
    geom::TransformNumbers n{roundHalfAway(r.a * 1e6), roundHalfAway(r.b * 1e6), roundHalfAway(r.c * 1e6),
                             roundHalfAway(r.d * 1e6), roundHalfAway(r.e * 10), roundHalfAway(r.f * 10),
                             0, roundHalfAway(r.scale * 1e6)};
    double cdeg = roundHalfAway(r.rotation * 180 / PI * 100);
    // A non-finite angle is passed on unnormalised for transformOf to handle.
    n.rotation = std::isfinite(cdeg) ? double(geom::normaliseRotation(static_cast<std::int64_t>(cdeg))) : cdeg;
    xf = geom::transformOf(n);
  }
  out.boolean(xf.has_value());
  if (xf) writeIntXf(out, *xf);
  return true;
}

// Inverts the 2×2 part and maps the offset through it; a determinant below 1e-12 or NaN gives
// none. The scale in millionths inverts to 1e12/scale, so 2,000,000 becomes 500,000.
std::optional<geom::IntTransform> inverseTransform(const geom::IntTransform& t) {
  const double a = t.a / 1e6, b = t.b / 1e6, c = t.c / 1e6, d = t.d / 1e6;
  const double det = a * d - b * c;
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  const double e = t.e / 10.0, f = t.f / 10.0;
  const double ie = -(ia * e + ic * f), iff = -(ib * e + id * f);
  geom::TransformNumbers n{std::round(ia * 1e6), std::round(ib * 1e6), std::round(ic * 1e6), std::round(id * 1e6),
                           std::round(ie * 10),  std::round(iff * 10), double(geom::normaliseRotation(-t.rotation)),
                           std::round(1e12 / double(t.scale))};
  return geom::transformOf(n);
}

// Eight fields written as f64, in the same order readIntXf reads them.
void writeIntXf(Writer& w, const geom::IntTransform& t) {
  for (auto v : {t.a, t.b, t.c, t.d, t.e, t.f, t.rotation, t.scale}) w.f64(double(v));
}

std::optional<geom::IntTransform> readIntXf(Reader& r) {
  geom::TransformNumbers n;
  n.a = r.f64();
  n.b = r.f64();
  n.c = r.f64();
  n.d = r.f64();
  n.e = r.f64();
  n.f = r.f64();
  n.rotation = r.f64();
  n.scale = r.f64();
  // A short or malformed buffer gives none rather than a transform built from partial fields.
  if (!r.ok()) return std::nullopt;
  return geom::transformOf(n);
}

}  // namespace norvanta::board_core
