/*
 * Decodes each operation's arguments from a byte reader, runs the operation and encodes its
 * answer. Pen, text and version queries need no state, while the rest drive one core's own-stroke
 * builder, receiver, class view, transform drag, ink conditioner and bucket. Each operation must
 * consume its arguments exactly and fails otherwise. CoreSet hands out 1-based handles to cores
 * and returns a result buffer only when the operation succeeds, so a failed call yields no partial
 * output.
 */
#include "board_core/core.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "board_core/ops.h"
#include "board_core/texts.h"
#include "geom/pen_ink.h"
#include "geom/pen_outline.h"
#include "geom/pen_shape.h"

namespace norvanta::board_core {

namespace {

Obb readObb(Reader& r) {
  Obb b;
  b.cx = r.f64();
  b.cy = r.f64();
  b.w = r.f64();
  b.h = r.f64();
  b.rot = r.f64();
  return b;
}

// XF_APPLY: the integer arithmetic the board and the server use, on one value.
bool applyTransform(Reader& in, Writer& out) {
  auto xf = readIntXf(in);
  std::uint8_t mode = in.u8();
  if (!in.ok() || !xf) return false;
  switch (mode) {
    case 0: {
      auto pts = in.i32Array();
      if (!in.ok() || !in.atEnd()) return false;
      // Points are mapped as 64-bit values, and the call fails if any result does not fit in 32
      // bits.
      std::vector<std::int64_t> abs(pts.begin(), pts.end());
      auto mapped = geom::mapPoints(*xf, abs);
      if (!mapped) return false;
      std::vector<std::int32_t> res;
      for (auto v : *mapped) {
        if (!geom::fitsSint32(v)) return false;
        res.push_back(static_cast<std::int32_t>(v));
      }
      out.i32Array(res);
      return true;
    }
    case 1: {
      geom::WireBox b{in.i32(), in.i32(), in.i32(), in.i32()};
      if (!in.ok() || !in.atEnd()) return false;
      auto m = geom::mapBoxOnWire(*xf, b);
      if (!m) return false;
      for (auto v : {m->x, m->y, m->w, m->h}) out.i32(static_cast<std::int32_t>(v));
      return true;
    }
    case 2: {
      std::int32_t r = in.i32();
      if (!in.ok() || !in.atEnd()) return false;
      out.i32(static_cast<std::int32_t>(geom::mapRotation(*xf, r)));
      return true;
    }
    case 3: {
      std::uint32_t fs = in.u32();
      if (!in.ok() || !in.atEnd()) return false;
      auto m = geom::mapFontSizeOnWire(*xf, fs);
      if (!m) return false;
      out.u32(*m);
      return true;
    }
    case 4: {
      if (!in.atEnd()) return false;
      auto inv = inverseTransform(*xf);
      // Writes a presence flag, then the inverse only when one exists.
      out.boolean(inv.has_value());
      if (inv) writeIntXf(out, *inv);
      return true;
    }
    default:
      return false;
  }
}

// A view on the wire: x, y in tenths, zoom in thousandths; zoom 0 is the fit view.
View readWireView(Reader& r) {
  std::int32_t x = r.i32(), y = r.i32();
  std::uint32_t zoom = r.u32();
  // x and y are ignored for the fit view; otherwise 1234 reads as 123.4 and zoom 2500 as 2.5, then
  // the view is clamped.
  if (zoom == 0) return View{0, 0, 1};
  return clampView({x / 10.0, y / 10.0, zoom / 1000.0});
}

bool allFinite(std::initializer_list<double> vs) {
  for (double v : vs)
    if (!std::isfinite(v)) return false;
  return true;
}

// VS_INPUT: the gesture's new view, computed from the display view.
std::optional<View> gestureView(Reader& in, const View& from) {
  constexpr double BW = 1600, BH = 900;
  const std::uint8_t kind = in.u8();
  // Zooms by factor while keeping the board point at screen fraction (u, w) in place. From x 0,
  // zoom 1, u 0.5 and factor 2, z becomes 2 and x = 800 − 400 = 400, so the centre stays put. A
  // non-positive or non-finite factor only clamps.
  auto zoomAt = [&](View v, double u, double w, double factor) {
    if (!(std::isfinite(factor) && factor > 0)) return clampView(v);
    double z = std::clamp(v.zoom * factor, 1.0, 4.0);
    return clampView({v.x + u * BW / v.zoom - u * BW / z, v.y + w * BH / v.zoom - w * BH / z, z});
  };
  switch (kind) {
    case 0: {
      double u = in.f64(), v = in.f64(), f = in.f64();
      if (!allFinite({u, v, f})) return std::nullopt;
      return zoomAt(from, u, v, f);
    }
    case 1: {
      double du = in.f64(), dv = in.f64();
      if (!allFinite({du, dv})) return std::nullopt;
      // Pans by screen fractions: du 0.1 at zoom 2 moves x back by 80 units.
      return clampView({from.x - du * BW / from.zoom, from.y - dv * BH / from.zoom, from.zoom});
    }
    // Steps to the next preset zoom: upward to the first level above the current one, or 4;
    // otherwise to the last level below it, or 1. From 1.6 that is 2 up and 1.5 down. The 1e-6
    // margin stops a level already reached from being picked again.
    case 2: {
      double dir = in.f64(), u = in.f64(), v = in.f64();
      if (!allFinite({dir, u, v})) return std::nullopt;
      constexpr double LEVELS[] = {1, 1.25, 1.5, 2, 3, 4};
      double level = dir > 0 ? 4 : 1;
      if (dir > 0) {
        for (double l : LEVELS)
          if (l > from.zoom + 1e-6) { level = l; break; }
      } else {
        for (double l : LEVELS)
          if (l < from.zoom - 1e-6) level = l;
      }
      return zoomAt(from, u, v, level / from.zoom);
    }
    case 3: {
      double x = in.f64(), y = in.f64(), z = in.f64();
      if (!allFinite({x, y, z})) return std::nullopt;
      return clampView({x, y, z});
    }
    // Pinch, from a start view and both fingers' screen fractions before and after. Finger
    // distances use 16:9 weights, zoom scales by their ratio, and the board point under the old
    // midpoint is placed under the new midpoint. It starts from the given view, not from the
    // display.
    case 4: {
      double sx = in.f64(), sy = in.f64(), sz = in.f64();
      double a0u = in.f64(), a0v = in.f64(), b0u = in.f64(), b0v = in.f64();
      double a1u = in.f64(), a1v = in.f64(), b1u = in.f64(), b1v = in.f64();
      if (!allFinite({sx, sy, sz, a0u, a0v, b0u, b0v, a1u, a1v, b1u, b1v})) return std::nullopt;
      View start = clampView({sx, sy, sz});
      double d0 = std::hypot(16 * (b0u - a0u), 9 * (b0v - a0v));
      double d1 = std::hypot(16 * (b1u - a1u), 9 * (b1v - a1v));
      // A start distance of 0.001 or less leaves the zoom unchanged.
      double ratio = d0 > 0.001 && std::isfinite(d1) ? d1 / d0 : 1;
      double z = std::clamp(start.zoom * ratio, 1.0, 4.0);
      double m0u = (a0u + b0u) / 2, m0v = (a0v + b0v) / 2, m1u = (a1u + b1u) / 2, m1v = (a1v + b1v) / 2;
      return clampView({start.x + m0u * BW / start.zoom - m1u * BW / z, start.y + m0v * BH / start.zoom - m1v * BH / z, z});
    }
    default:
      return std::nullopt;
  }
}

void writeFinished(Writer& w, const FinishedOwn& done) {
  writeFrame(w, done.frame);
  w.f32Array(done.points);
}

bool penOp(std::uint32_t op, Reader& in, Writer& out) {
  switch (op) {
    case PEN_INK: {
      auto points = in.f32Array();
      auto times = in.f64Array();
      bool finished = in.boolean();
      if (!in.ok() || !in.atEnd()) return false;
      out.bytes(geom::penInk(points, times, finished));
      return true;
    }
    case PEN_PIECE: {
      auto original = in.f32Array();
      auto ink = in.bytes();
      auto piece = in.f32Array();
      if (!in.ok() || !in.atEnd()) return false;
      out.bytes(geom::inkForPiece(original, ink, piece));
      return true;
    }
    case PEN_SHAPE: {
      auto points = in.f32Array();
      auto ink = in.bytes();
      // Points outside geom's shape limits fail before any shape is computed.
      if (!in.ok() || !in.atEnd() || !geom::withinShapeLimits(points)) return false;
      auto s = geom::penShape(points, ink);
      out.f32Array(s.points);
      out.f64Array(s.body);
      out.f64Array(s.taper);
      out.f64Array(s.alpha);
      out.u32(s.tail);
      out.f64Array(s.src);
      out.f64(s.settled);
      out.f64Array(s.stops);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Sets handled to false only for operations it does not own, so a caller can tell a failed
// stateless call from one meant for a core.
bool callStateless(std::uint32_t op, Reader& in, Writer& out, bool& handled) {
  handled = true;
  switch (op) {
    case PEN_INK:
    case PEN_PIECE:
    case PEN_SHAPE:
      return penOp(op, in, out);
    case SAMPLE_HASH:
      if (!in.atEnd()) return false;
      out.str(sampleHash());
      return true;
    case TEXT: {
      auto code = in.str();
      if (!in.ok() || !in.atEnd()) return false;
      out.str(textFor(code));
      return true;
    }
    case VERSION:
      if (!in.atEnd()) return false;
      out.u32(ABI_VERSION);
      return true;
#ifdef NORVANTA_BC_TEST_OPS
    // Built only with test operations; the trap never returns.
    case TEST_TRAP:
      __builtin_trap();
#endif
    default:
      handled = false;
      return false;
  }
}

// Stateless operations are tried first. The rest read their arguments, check that nothing failed
// and nothing is left over, then call the matching part of this core. Several read a time they
// never use, so their arguments must still carry it.
bool Core::call(std::uint32_t op, Reader& in, Writer& out) {
  bool handled = false;
  bool ok = callStateless(op, in, out, handled);
  if (handled) return ok;
  switch (op) {
    case OWN_BEGIN: {
      auto id = in.str();
      auto page = in.str();
      auto style = readStyle(in);
      double x = in.f64(), y = in.f64(), now = in.f64(), wall = in.f64();
      bool hasPressure = in.boolean();
      double pressure = in.f64();
      if (!in.ok() || !in.atEnd() || !std::isfinite(x) || !std::isfinite(y)) return false;
      float first[2];
      // begin also fills in the first stroke point; a finished stroke it hands back is written
      // after a presence flag.
      auto stale = own_.begin(std::move(id), std::move(page), std::move(style), x, y, now, wall,
                              hasPressure, pressure, first);
      out.f32(first[0]);
      out.f32(first[1]);
      out.boolean(stale.has_value());
      if (stale) writeFinished(out, *stale);
      return true;
    }
    case OWN_POINT: {
      double x = in.f64(), y = in.f64(), now = in.f64();
      bool hasPressure = in.boolean();
      double pressure = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      auto p = own_.point(x, y, now, hasPressure, pressure);
      out.boolean(p.has_value());
      if (p) {
        out.f32(p->first);
        out.f32(p->second);
      }
      return true;
    }
    case OWN_TICK: {
      double now = in.f64(), wall = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      auto f = own_.tick(now, wall);
      out.boolean(f.has_value());
      if (f) writeFrame(out, *f);
      return true;
    }
    case OWN_END: {
      double now = in.f64(), wall = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      (void)now;
      auto done = own_.end(wall);
      out.boolean(done.has_value());
      if (done) writeFinished(out, *done);
      return true;
    }
    case OWN_CANCEL:
      if (!in.atEnd()) return false;
      own_.cancel();
      return true;
    case OWN_PUSH: {
      auto triples = in.f64Array();
      if (!in.ok() || !in.atEnd() || triples.size() % 3 != 0) return false;
      // Points go to the own-stroke builder one at a time, and nothing is written back.
      for (std::size_t i = 0; i < triples.size(); i += 3) own_.push(triples[i], triples[i + 1], triples[i + 2]);
      return true;
    }
    case RECV: {
      auto frame = readFrame(in);
      double now = in.f64(), wall = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      recv_.receive(std::move(frame), now, wall);
      return true;
    }
    case COMMIT: {
      auto id = in.str();
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      (void)now;
      recv_.commit(id);
      return true;
    }
    case CANCEL:
    case REVOKE: {
      auto key = in.str();
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      if (op == CANCEL) recv_.cancel(key, now);
      else recv_.revoke(key, now);
      return true;
    }
    case CLEAR_PAGE: {
      auto page = in.str();
      if (!in.ok() || !in.atEnd()) return false;
      recv_.clearPage(page);
      return true;
    }
    case CLEAR_ALL:
      if (!in.atEnd()) return false;
      recv_.clearAll();
      return true;
    case VIEW_PAGE: {
      auto page = in.str();
      if (!in.ok() || !in.atEnd()) return false;
      recv_.viewPage(page);
      return true;
    }
    case RTT: {
      double now = in.f64(), ms = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      recv_.roundTrip(now, ms);
      return true;
    }
    case TICK: {
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      recv_.tick(now, out);
      return true;
    }
    case STATS: {
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      (void)now;
      recv_.stats(out);
      return true;
    }
    case SET_PERM: {
      std::uint32_t mode = in.u32();
      auto writers = in.strArray();
      bool hasTeachers = in.boolean();
      auto teachers = in.strArray();
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      (void)now;
      recv_.setPermission(mode, std::move(writers), hasTeachers, std::move(teachers));
      return true;
    }
    case VS_ROLE: {
      std::uint8_t r = in.u8();
      if (!in.ok() || !in.atEnd()) return false;
      // An unknown role value makes the whole call fail.
      return view_.role(r);
    }
    case VS_LOCK:
    case VS_HOLD: {
      bool flag = in.boolean();
      if (!in.ok() || !in.atEnd()) return false;
      if (op == VS_LOCK) view_.lock(flag);
      else view_.hold(flag);
      return true;
    }
    case VS_BACK:
    case VS_GESTURE_END:
    case VS_RESEND:
      if (!in.atEnd()) return false;
      if (op == VS_BACK) view_.back();
      else if (op == VS_GESTURE_END) view_.gestureEnd();
      else view_.resend();
      return true;
    case VS_REMOTE: {
      View v = readWireView(in);
      auto uid = in.str();
      double sent = in.f64();
      bool commit = in.boolean();
      if (!in.ok() || !in.atEnd()) return false;
      out.boolean(view_.remote(v, uid, sent, commit));
      return true;
    }
    case VS_PAGE: {
      bool has = in.boolean();
      // The view is read even when absent, so its bytes must always be present in the arguments.
      View v = readWireView(in);
      if (!in.ok() || !in.atEnd()) return false;
      view_.page(has ? std::optional<View>(v) : std::nullopt);
      return true;
    }
    case VS_INPUT: {
      // The gesture is computed from the display before now is read. The answer is a status byte
      // of 0, 1 or 2, then the display, which is unchanged when held or locked.
      auto next = gestureView(in, view_.display());
      double now = in.f64();
      if (!in.ok() || !in.atEnd() || !next || !std::isfinite(now)) return false;
      out.u8(view_.input(*next, now));
      const View& d = view_.display();
      out.f64(d.x);
      out.f64(d.y);
      out.f64(d.zoom);
      return true;
    }
    case VS_TICK: {
      double now = in.f64();
      if (!in.ok() || !in.atEnd() || !std::isfinite(now)) return false;
      view_.tick(now, out);
      return true;
    }
    case XF_HIT: {
      Obb box = readObb(in);
      double x = in.f64(), y = in.f64(), tol = in.f64(), gap = in.f64();
      bool corners = in.boolean(), edges = in.boolean(), rotate = in.boolean();
      if (!in.ok() || !in.atEnd()) return false;
      out.u8(hitHandle(box, x, y, tol, gap, corners, edges, rotate));
      return true;
    }
    case XF_BEGIN: {
      std::uint8_t handle = in.u8();
      Obb box = readObb(in);
      double x = in.f64(), y = in.f64();
      bool freeCorners = in.boolean();
      auto xs = in.f64Array();
      auto ys = in.f64Array();
      double tol = in.f64(), minSize = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      // The drag's own result decides whether the call succeeds.
      return xf_.begin(handle, box, x, y, freeCorners, std::move(xs), std::move(ys), tol, minSize);
    }
    case XF_UPDATE: {
      double x = in.f64(), y = in.f64();
      bool shift = in.boolean(), alt = in.boolean();
      if (!in.ok() || !in.atEnd()) return false;
      return xf_.update(x, y, shift, alt, out);
    }
    case XF_END:
      if (!in.atEnd()) return false;
      xf_.end();
      return true;
    case XF_APPLY:
      return applyTransform(in, out);
    case IC_BEGIN: {
      double qx = in.f64(), qy = in.f64(), x = in.f64(), y = in.f64(), t = in.f64();
      std::uint32_t lookahead = in.u32();
      if (!in.ok() || !in.atEnd() || !std::isfinite(x) || !std::isfinite(y)) return false;
      cond_.begin(qx, qy, x, y, t, lookahead);
      return true;
    }
    case IC_PUSH: {
      auto triples = in.f64Array();
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      return cond_.push(triples, now, out);
    }
    case IC_TICK: {
      double now = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      return cond_.tick(now, out);
    }
    case IC_END: {
      double now = in.f64(), delta = in.f64();
      if (!in.ok() || !in.atEnd()) return false;
      return cond_.end(now, delta, out);
    }
    case IC_CANCEL:
      if (!in.atEnd()) return false;
      cond_.cancel();
      return true;
    case BUCKET: {
      double now = in.f64();
      std::uint32_t wanted = in.u32();
      if (!in.ok() || !in.atEnd()) return false;
      // Writes how many the bucket granted and how long to wait.
      auto g = bucket_.take(now, wanted);
      out.u32(g.granted);
      out.f64(g.waitMs);
      return true;
    }
    default:
      return false;
  }
}

// Reuses the first freed slot; a handle is its slot index + 1, so 0 is never a valid handle.
std::uint32_t CoreSet::create() {
  for (std::size_t i = 0; i < cores_.size(); ++i) {
    if (!cores_[i]) {
      cores_[i] = std::make_unique<Core>();
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  cores_.push_back(std::make_unique<Core>());
  return static_cast<std::uint32_t>(cores_.size());
}

// Unknown handles are ignored; the freed slot stays in the list for reuse.
void CoreSet::drop(std::uint32_t handle) {
  if (handle >= 1 && handle <= cores_.size()) cores_[handle - 1].reset();
}

std::optional<std::vector<std::uint8_t>> CoreSet::call(std::uint32_t handle, std::uint32_t op,
                                                       std::span<const std::uint8_t> args) {
  // Fails on an unknown or dropped handle, or when the operation fails, and any partial output is
  // then discarded.
  if (handle < 1 || handle > cores_.size() || !cores_[handle - 1]) return std::nullopt;
  Reader in(args.data(), args.size());
  Writer out;
  if (!cores_[handle - 1]->call(op, in, out)) return std::nullopt;
  return std::move(out.buffer());
}

// Only brush 1 has an outline; any other brush clears out and returns OUTLINE_UNKNOWN_BRUSH. A
// non-positive or non-finite size becomes 1, and the float count is returned with its top bit
// cleared.
std::uint32_t outline(std::uint32_t brush, double size, std::span<const float> points, std::vector<float>& out) {
  if (brush != 1) {
    out.clear();
    return OUTLINE_UNKNOWN_BRUSH;
  }
  out = geom::penOutlinePolygon(points, std::isfinite(size) && size > 0 ? size : 1);
  return static_cast<std::uint32_t>(out.size()) & 0x7FFFFFFFu;
}

}  // namespace norvanta::board_core
