/*
 * Tracks one participant's board view as three views: class_ is the shared view, target_ is where
 * the display is heading, and display_ is what is drawn. Gestures set display_ at once, remote
 * views and page changes move class_, and tick glides display_ toward target_ and emits a
 * controller's live and committed sends. While the hand is down, arriving views are parked in
 * heldView_ and applied on release or when a pending send ends.
 */
#include "board_core/class_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "board_core/fnv.h"
#include "geom/det_math.h"

namespace norvanta::board_core {

namespace {
constexpr double BW = 1600, BH = 900;
constexpr double LIVE_MS = 50, COMMIT_MS = 250, FRAME_MS = 16, MAX_STEP_MS = 50, GLIDE_MS = 60;
constexpr std::size_t MAX_SENDERS = 16;

}  // namespace

// Zoom is kept in [1, 4] and the corner is kept so the view stays on the board; at zoom 2, x lies
// in [0, 800] and y in [0, 450]. A non-finite field falls back to zoom 1 or to 0.
View clampView(View v) {
  double z = std::isfinite(v.zoom) ? std::clamp(v.zoom, 1.0, 4.0) : 1.0;
  double x = std::isfinite(v.x) ? std::clamp(v.x, 0.0, BW - BW / z) : 0.0;
  double y = std::isfinite(v.y) ? std::clamp(v.y, 0.0, BH - BH / z) : 0.0;
  return {x, y, z};
}

// Views count as equal within 0.2 units in x and y and about 0.1% in zoom; glides end on this test
// and repeat sends are skipped by it.
bool sameView(const View& a, const View& b) {
  return std::fabs(a.x - b.x) < 0.2 && std::fabs(a.y - b.y) < 0.2 &&
         std::fabs(geom::det::log(a.zoom / b.zoom)) < 0.001;
}

void ClassView::adopt(const View& v) {
  class_ = target_ = v;
  lastSent_ = v;
  lastCommitted_ = v;
}

bool ClassView::role(std::uint8_t r) {
  if (r > FOLLOWER) return false;
  Role next = static_cast<Role>(r);
  if (next != role_) {
    free_ = away_ = false;
    send_ = IDLE;
    heldView_.reset();
  }
  role_ = next;
  if (role_ != SOLO) {
    target_ = class_;
    lastSent_ = class_;
    lastCommitted_ = class_;
  }
  return true;
}

void ClassView::lock(bool locked) {
  locked_ = locked;
  if (locked && role_ == FOLLOWER) {
    away_ = free_ = false;
    if (held_) heldView_ = class_;
    else target_ = class_;
  }
}

// Pressing stops a glide under the hand by freezing the target at the display, parking the old
// target unless a view is parked already. Releasing applies the parked view only when no
// controller send is pending; otherwise tick settles it at commit time.
void ClassView::hold(bool h) {
  if (h) {
    if (!held_ && !sameView(target_, display_)) {
      if (!heldView_) heldView_ = target_;
      target_ = display_;
    }
    held_ = true;
    return;
  }
  held_ = false;
  if (send_ == IDLE && heldView_) {
    View v = *heldView_;
    heldView_.reset();
    if (role_ == CONTROLLER) adopt(v);
    else if (role_ == FOLLOWER && !free_) target_ = v;
  }
}

void ClassView::back() {
  if (role_ != FOLLOWER) return;
  away_ = free_ = false;
  heldView_.reset();
  target_ = class_;
}

void ClassView::gestureEnd() {
  if (send_ != IDLE) commitPending_ = true;
}

// Forces the next commit even if the view equals the last committed one; from idle, lastInput_ =
// −infinity puts the commit deadline in the past, so the next tick commits.
void ClassView::resend() {
  if (role_ != CONTROLLER) return;
  if (send_ == IDLE) {
    liveDirty_ = commitPending_ = true;
    send_ = FORCED;
    lastInput_ = -std::numeric_limits<double>::infinity();
  } else {
    send_ = FORCED;
    liveDirty_ = true;
  }
}

void ClassView::page(std::optional<View> v) {
  View pv = v ? clampView(*v) : View{0, 0, 1};
  class_ = pv;
  lastSent_ = pv;
  lastCommitted_ = pv;
  send_ = IDLE;
  liveDirty_ = commitPending_ = false;
  heldView_.reset();
  if (role_ == FOLLOWER && free_) {
    away_ = !sameView(display_, class_);
  } else {
    target_ = display_ = pv;
    free_ = away_ = false;
  }
}

// Orders views by each sender's own timestamp, keyed by the uid's FNV-1a hash. A view more than
// 1000 ms older than the newest is dropped and marks the sender suspect; a later one within 300 ms
// of it is taken as a clock restart. E.g. newest 50000: sent 100 is dropped, then sent 250 is
// accepted as the new newest. An equal timestamp passes only as a commit.
bool ClassView::remote(View v, const std::string& uid, double sent, bool commit) {
  if (!std::isfinite(sent) || role_ == SOLO) return false;
  const std::uint64_t h = fnv1a(uid.data(), uid.size());
  auto it = std::find_if(senders_.begin(), senders_.end(), [&](const Sender& s) { return s.hash == h; });
  if (it == senders_.end()) {
    if (senders_.size() >= MAX_SENDERS) senders_.erase(senders_.begin());
    senders_.push_back({h, sent, false, 0});
  } else if (sent < it->newest - 1000) {
    if (it->suspect && sent > it->suspectAt && sent - it->suspectAt <= 300) {
      it->newest = sent;  // the sender's clock restarted
      it->suspect = false;
    } else {
      it->suspect = true;
      it->suspectAt = sent;
      return false;
    }
  } else if (sent < it->newest || (sent == it->newest && !commit)) {
    return false;
  } else {
    it->newest = std::max(it->newest, sent);
    it->suspect = false;
  }
  View c = clampView(v);
  if (role_ == CONTROLLER) {
    if (send_ == IDLE && !held_ && !heldView_) adopt(c);
    else heldView_ = c;
    return true;
  }
  class_ = c;
  if (free_) away_ = !sameView(display_, class_);
  else if (held_) heldView_ = c;
  else target_ = c;
  return true;
}

std::uint8_t ClassView::input(View next, double now) {
  if (held_) return 1;
  if (role_ == FOLLOWER && locked_) return 2;
  View v = clampView(next);
  target_ = display_ = v;
  if (role_ == CONTROLLER) {
    class_ = v;
    liveDirty_ = true;
    commitPending_ = false;
    lastInput_ = now;
    if (send_ == IDLE) send_ = LIVE;
  } else if (role_ == FOLLOWER && !free_) {
    free_ = true;
    away_ = false;
    heldView_.reset();
  }
  return 0;
}

void ClassView::tick(double now, Writer& out) {
  double wake = 0;
  if (!sameView(display_, target_)) {
    // Exponential glide with a = 1 − e^(−step/60), where step is the frame gap capped at 50 ms, or
    // 16 ms on the first frame; a 16 ms step covers about 23% of the remaining way. Zoom moves in
    // log space and the centre moves linearly.
    const double step = lastFrame_ ? std::min(now - *lastFrame_, MAX_STEP_MS) : FRAME_MS;
    const double a = 1 - geom::det::exp(-step / GLIDE_MS);
    const double z0 = display_.zoom, z1 = target_.zoom;
    const double z = geom::det::exp(geom::det::log(z0) + a * (geom::det::log(z1) - geom::det::log(z0)));
    const double c0x = display_.x + BW / z0 / 2, c0y = display_.y + BH / z0 / 2;
    const double c1x = target_.x + BW / z1 / 2, c1y = target_.y + BH / z1 / 2;
    const double cx = c0x + a * (c1x - c0x), cy = c0y + a * (c1y - c0y);
    display_ = clampView({cx - BW / z / 2, cy - BH / z / 2, z});
    if (sameView(display_, target_)) display_ = target_;
  }
  if (!sameView(display_, target_)) {
    lastFrame_ = now;
    wake = FRAME_MS;
  } else {
    lastFrame_.reset();
  }
  const bool animating = wake > 0;
  std::uint8_t kind = 0;
  View sent;
  if (send_ != IDLE) {
    // A commit goes out when input has marked the view dirty and it differs from the last commit,
    // or when the send was forced, and it drops any parked remote view; otherwise a parked view is
    // adopted if the hand is up.
    if (now - lastInput_ >= COMMIT_MS || commitPending_) {
      const bool forced = send_ == FORCED;
      send_ = IDLE;
      if (liveDirty_ && (forced || !sameView(class_, lastCommitted_))) {
        lastSent_ = lastCommitted_ = class_;
        heldView_.reset();
        kind = 2;
        sent = class_;
      } else if (!held_ && heldView_) {
        adopt(*heldView_);
        heldView_.reset();
      }
      liveDirty_ = commitPending_ = false;
    } else {
      if (now - lastLive_ >= LIVE_MS && liveDirty_ && (!lastSent_ || !sameView(class_, *lastSent_))) {
        kind = 1;
        sent = class_;
        lastSent_ = class_;
        lastLive_ = now;
      }
      // Wakes at the next live slot or at the commit deadline, at least 1 ms away, and no later
      // than the next frame while animating. E.g. lastLive 1000, lastInput 1100, now 1120 gives
      // min(1, 230) = 1.
      double w = std::min(std::max(1.0, lastLive_ + LIVE_MS - now), std::max(1.0, lastInput_ + COMMIT_MS - now));
      wake = animating ? std::min(wake, w) : w;
    }
  }
  if (role_ == FOLLOWER && free_) away_ = !sameView(display_, class_);
  out.f64(display_.x);
  out.f64(display_.y);
  out.f64(display_.zoom);
  out.boolean(animating);
  out.f64(wake);
  out.u8(kind);
  if (kind) {
    out.i32(static_cast<std::int32_t>(std::round(sent.x * 10)));
    out.i32(static_cast<std::int32_t>(std::round(sent.y * 10)));
    out.u32(static_cast<std::uint32_t>(std::round(sent.zoom * 1000)));
  }
  out.u8(free_ ? 1 : 0);
  out.boolean(locked_);
  out.boolean(away_);
  out.boolean(held_);
  out.f64(class_.x);
  out.f64(class_.y);
  out.f64(class_.zoom);
}

}  // namespace norvanta::board_core
