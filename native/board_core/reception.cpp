/*
 * Keeps one ghost per remote stroke id and one Sender record per user id. receive appends decoded
 * points and gives each a local due time from the frame's per-point times, the sender's buffer
 * depth and the cap. tick releases the points that are due on the viewed page and writes a delta
 * for each ghost that changed, plus the removed ids and cancelled uids collected since the last
 * tick. commit, cancel, revoke and the clear calls remove ghosts or make them fade. removed_ and
 * cancelledUids_ accumulate between ticks and are emptied by tick.
 */
#include "board_core/reception.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "geom/wire_units.h"

namespace norvanta::board_core {

namespace {
constexpr std::size_t LATENESS_KEPT = 64;
constexpr std::size_t GAPS_KEPT = 256;
constexpr double FRAME_WAKE_MS = 16;  // a release nearer than one display frame is "next frame"

// Nearest-rank percentile: index floor(q·(size−1) + 0.5) in the sorted copy; for 10 values and q =
// 0.9 this is index 8, the ninth smallest. An empty input gives 0.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(std::floor(q * double(v.size() - 1) + 0.5));
  return v[std::min(i, v.size() - 1)];
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

// Largest buffer delay: half the round trip plus 60 ms, held within 100..400 ms; an rtt of 200
// gives 160, and an rtt of 0 gives 100.
double Reception::capMs() const { return std::clamp(rtt_ / 2 + 60, 100.0, MAX_DEPTH_MS); }

// Keeps the last COMMITTED_MEMORY committed ids, evicting the oldest first; an id that is already
// remembered changes nothing.
void Reception::rememberCommitted(const std::string& id) {
  if (!committed_.insert(id).second) return;
  committedOrder_.push_back(id);
  if (committedOrder_.size() > COMMITTED_MEMORY) {
    committed_.erase(committedOrder_.front());
    committedOrder_.pop_front();
  }
}

// Only ghosts the interface already holds (not fresh) are reported as removed.
void Reception::remove(std::map<std::string, Ghost>::iterator it) {
  if (!it->second.fresh) removed_.push_back(it->first);
  ghosts_.erase(it);
}

void Reception::receive(CoreFrame frame, double now, double wall) {
  now = finiteOr(now, 0);
  // Frames for a stroke already committed are counted as late and dropped, so a committed stroke
  // does not reappear as a ghost.
  if (committed_.count(frame.id)) {
    ++droppedLate_;
    return;
  }
  auto [it, created] = ghosts_.try_emplace(frame.id);
  Ghost& g = it->second;
  // A frame number that is not above the last one seen is treated as a duplicate or out of order;
  // frame 0 is never rejected this way.
  if (!created && g.anyFrame && frame.frame != 0 && frame.frame <= g.lastFrame) {
    ++droppedLate_;
    return;
  }
  ++frames_;
  std::vector<double> pts = geom::decodePoints(frame.points);
  const std::size_t n = pts.size() / 2;
  // Per-point timing is used only when there is exactly one time per point; otherwise the points
  // are shown at once and the frame counts as legacy.
  const bool timed = !frame.tMs.empty() && frame.tMs.size() == n;
  if (!timed) ++legacy_;
  if (created) {
    g.uid = frame.uid;
    g.page = frame.page;
    g.style = frame.style;
    // Estimated local time of pen down: arrival time minus the first point's offset.
    g.anchor = now - (timed ? double(frame.tMs.front()) : 0);
    // A first frame that is not the stroke's first starts from the sender's previous tail, so a
    // lost frame leaves no gap.
    if (frame.prevTail.size() == 2) {
      g.points.push_back(static_cast<float>(double(frame.prevTail[0]) / geom::WIRE_SCALE));
      g.points.push_back(static_cast<float>(double(frame.prevTail[1]) / geom::WIRE_SCALE));
      g.due.push_back(now);
    }
  }
  g.anyFrame = true;
  g.lastFrame = std::max(g.lastFrame, frame.frame);

  Sender& s = senders_[g.uid];
  // Arrival gaps are pooled across all senders for stats; the first arrival and a clock that went
  // backwards add no gap.
  if (s.lastArrival >= 0 && now >= s.lastArrival) {
    gaps_.push_back(now - s.lastArrival);
    if (gaps_.size() > GAPS_KEPT) gaps_.pop_front();
  }
  s.lastArrival = now;
  if (timed) {
    // Lateness is how long after its last point's estimated local draw time the frame arrived. A
    // negative value moves the anchor earlier and is recorded as 0.
    double late = now - (g.anchor + double(frame.tMs.back()));
    if (late < 0) {
      g.anchor += late;  // this frame came sooner than any before: pen down was earlier
      late = 0;
    }
    s.lateness.push_back(late);
    if (s.lateness.size() > LATENESS_KEPT) s.lateness.pop_front();
    // Depth is the 90th percentile of recent lateness plus 10 ms, held within MIN_DEPTH_MS and the
    // cap: a percentile of 45 gives 55 ms.
    s.depth = std::clamp(percentile({s.lateness.begin(), s.lateness.end()}, 0.9) + 10, MIN_DEPTH_MS, capMs());
  }
  bool caughtUp = false;
  for (std::size_t i = 0; i < n; ++i) {
    g.points.push_back(static_cast<float>(pts[2 * i]));
    g.points.push_back(static_cast<float>(pts[2 * i + 1]));
    // A timed point is due at anchor + its offset + depth, e.g. 1000 + 40 + 55 = 1095 ms local.
    double due = timed ? g.anchor + double(frame.tMs[i]) + s.depth : now;
    // A buffer deeper than the cap catches up instead of falling further behind.
    if (due > now + capMs()) {
      due = now + capMs();
      caughtUp = true;
    }
    g.due.push_back(due);
  }
  if (caughtUp) ++catchUps_;
  // The first end frame fixes endedAt; later ones do not restart the unsaved timer.
  if (frame.end && !g.ended) {
    g.ended = true;
    g.endedAt = now;
  }
  (void)wall;
}

// The id is remembered even when no ghost exists, so frames that arrive after the commit are
// dropped.
void Reception::commit(const std::string& id) {
  rememberCommitted(id);
  auto it = ghosts_.find(id);
  if (it != ghosts_.end()) remove(it);
}

// A ghost starts fading only once. Its uid is reported in the next tick, at most once per tick.
void Reception::cancel(const std::string& id, double now) {
  auto it = ghosts_.find(id);
  if (it == ghosts_.end() || it->second.fading) return;
  it->second.fading = true;
  it->second.fadeFrom = finiteOr(now, 0);
  if (std::find(cancelledUids_.begin(), cancelledUids_.end(), it->second.uid) == cancelledUids_.end())
    cancelledUids_.push_back(it->second.uid);
}

// Starts the fade of every ghost belonging to the given user.
void Reception::revoke(const std::string& uid, double now) {
  std::vector<std::string> ids;
  for (const auto& [id, g] : ghosts_)
    if (g.uid == uid) ids.push_back(id);
  for (const auto& id : ids) cancel(id, now);
}

void Reception::clearPage(const std::string& page) {
  for (auto it = ghosts_.begin(); it != ghosts_.end();) {
    auto next = std::next(it);
    if (it->second.page == page) remove(it);
    it = next;
  }
}

void Reception::clearAll() {
  for (auto it = ghosts_.begin(); it != ghosts_.end();) {
    auto next = std::next(it);
    remove(it);
    it = next;
  }
}

// On a page change every ghost becomes fresh again, and the ones the interface held are reported
// removed, so the interface rebuilds from full point lists. Viewing the same page again does
// nothing.
void Reception::viewPage(const std::string& page) {
  if (page == view_) return;
  for (auto& [id, g] : ghosts_) {
    if (!g.fresh) removed_.push_back(id);
    g.fresh = true;
    g.reported = 0;
    g.reportedUnsaved = false;
  }
  view_ = page;
}

void Reception::roundTrip(double now, double ms) {
  if (!std::isfinite(ms) || ms < 0) return;
  // The round trip is an exponential average with weight 0.25, and the first sample is taken as it
  // is: 100 followed by a sample of 200 gives 125. A stored 0 counts as no sample yet.
  rtt_ = rtt_ == 0 ? ms : rtt_ + (ms - rtt_) * 0.25;
}

void Reception::setPermission(std::uint32_t mode, std::vector<std::string> writers, bool hasTeachers,
                              std::vector<std::string> teachers) {
  permMode_ = mode;
  writers_ = std::move(writers);
  hasTeachers_ = hasTeachers;
  teachers_ = std::move(teachers);
}

// Writes the wake time (−1 when nothing is pending, 0 when the next change is within one display
// frame), the delta count and deltas, the removed ids, then the cancelled uids.
void Reception::tick(double now, Writer& w) {
  now = finiteOr(now, 0);
  double wake = -1;
  auto wakeIn = [&](double ms) {
    double v = ms <= FRAME_WAKE_MS ? 0 : ms;
    wake = wake < 0 ? v : std::min(wake, v);
  };
  Writer deltas;
  std::uint32_t count = 0;
  std::set<std::string> freshNow;
  for (auto it = ghosts_.begin(); it != ghosts_.end();) {
    auto next = std::next(it);
    Ghost& g = it->second;
    // Ghosts on other pages, or all ghosts while no page is viewed, are left untouched and do not
    // set the wake time.
    if (view_.empty() || g.page != view_) {
      it = next;
      continue;
    }
    const std::size_t n = g.points.size() / 2;
    while (g.shown < n && g.due[g.shown] <= now) ++g.shown;
    if (g.shown < n) wakeIn(g.due[g.shown] - now);
    if (g.ended && !g.unsaved) {
      if (now - g.endedAt >= UNSAVED_AFTER_MS) g.unsaved = true;
      else wakeIn(g.endedAt + UNSAVED_AFTER_MS - now);
    }
    float alpha = 1;
    if (g.fading) {
      // Alpha falls linearly from 1 to 0 over FADE_MS; 150 ms into a fade gives 0.5. At 0 the
      // ghost is removed.
      double a = 1 - (now - g.fadeFrom) / FADE_MS;
      if (a <= 0) {
        remove(it);
        it = next;
        continue;
      }
      alpha = static_cast<float>(a);
      wakeIn(0);
    }
    // A fresh ghost is sent only once it has a shown point. A known ghost is sent for new points,
    // a change of the unsaved flag, or on every tick while it fades.
    const bool changed = (g.fresh && g.shown > 0) || (!g.fresh && (g.shown > g.reported ||
                         g.unsaved != g.reportedUnsaved || g.fading));
    if (changed) {
      ++count;
      // Bit 1 marks fresh, bit 2 unsaved, bit 4 fading.
      std::uint8_t flags = (g.fresh ? 1 : 0) | (g.unsaved ? 2 : 0) | (g.fading ? 4 : 0);
      deltas.str(it->first);
      deltas.u8(flags);
      if (g.fresh) {
        deltas.str(g.uid);
        writeStyle(deltas, g.style);
        freshNow.insert(it->first);
      }
      deltas.f32(alpha);
      // A fresh ghost sends all shown points from index 0; a known one sends only points past
      // those already reported.
      const std::size_t from = g.fresh ? 0 : g.reported;
      deltas.u32(static_cast<std::uint32_t>(from));
      deltas.f32Array(std::span<const float>(g.points.data() + 2 * from, 2 * (g.shown - from)));
      g.fresh = false;
      g.reported = g.shown;
      g.reportedUnsaved = g.unsaved;
    }
    it = next;
  }
  w.f64(wake);
  w.u32(count);
  auto& db = deltas.buffer();
  w.buffer().insert(w.buffer().end(), db.begin(), db.end());
  std::vector<std::string> removed;
  // Removed ids are deduplicated, and an id sent fresh in this same tick is left out, so a ghost
  // kept across a page change is not removed right after being sent.
  for (auto& id : removed_)
    if (!freshNow.count(id) && std::find(removed.begin(), removed.end(), id) == removed.end())
      removed.push_back(id);
  w.strArray(removed);
  w.strArray(cancelledUids_);
  removed_.clear();
  cancelledUids_.clear();
}

// Writes the frame counters, median and 99th-percentile arrival gap, the largest sender depth, the
// cap, the round trip and the ghost count.
void Reception::stats(Writer& w) const {
  w.u32(frames_);
  w.u32(legacy_);
  w.u32(catchUps_);
  w.u32(droppedLate_);
  std::vector<double> gaps(gaps_.begin(), gaps_.end());
  w.f64(percentile(gaps, 0.5));
  w.f64(percentile(gaps, 0.99));
  double depth = 0;
  for (const auto& [uid, s] : senders_) depth = std::max(depth, s.depth);
  w.f64(depth);
  w.f64(capMs());
  w.f64(rtt_);
  w.u32(static_cast<std::uint32_t>(ghosts_.size()));
}

}  // namespace norvanta::board_core
