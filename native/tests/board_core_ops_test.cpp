/*
 * Tests one board core through its single call entry: each case builds an argument buffer with
 * Writer, sends an op code to a handle from CoreSet, and decodes the reply with Reader in the
 * order the op writes it. A refused call comes back as an empty optional rather than a reply, and
 * that is what the malformed-argument checks rely on. The stroke tests pair a begin or receive
 * call with later tick calls at chosen times, so the time arguments passed in decide what each
 * reply holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "board_core/core.h"
#include "board_core/frame.h"
#include "board_core/ops.h"
#include "board_core/wire.h"
#include "geom/wire_units.h"

using namespace norvanta::board_core;

namespace {

// Every test makes its own Fixture, so each one gets a fresh CoreSet and handle with no state left
// over from another test.
struct Fixture {
  CoreSet set;
  // This runs after set is built because members are initialised in the order they are declared;
  // moving h above set would call create on an unbuilt object.
  std::uint32_t h = set.create();

  std::optional<std::vector<std::uint8_t>> call(std::uint32_t op, Writer& args) {
    return set.call(h, op, args.buffer());
  }
  // Sends a zero-byte argument buffer, which ops that take no arguments must accept.
  std::optional<std::vector<std::uint8_t>> call(std::uint32_t op) {
    Writer none;
    return call(op, none);
  }
};

Style penStyle() { return Style{1, "#123456", 4, 1}; }

TEST(BoardCoreOps, EveryOpRefusesMalformedArguments) {
  const std::uint32_t ops[] = {OWN_BEGIN, OWN_POINT, OWN_TICK, OWN_END, OWN_PUSH, RECV, COMMIT, CANCEL,
                               REVOKE, CLEAR_PAGE, VIEW_PAGE, RTT, TICK, STATS, SET_PERM, BUCKET, TEXT,
                               IC_BEGIN, IC_PUSH, IC_TICK, IC_END, VS_ROLE, VS_REMOTE, VS_LOCK, VS_INPUT, VS_PAGE,
                               VS_HOLD, VS_TICK, XF_HIT, XF_BEGIN, XF_UPDATE, XF_APPLY,
                               PEN_INK, PEN_PIECE, PEN_SHAPE};
  // The last buffer starts with a little-endian count of 0x40000000, about a billion, followed by
  // far too few bytes to hold that many items.
  const std::vector<std::vector<std::uint8_t>> bad{
      {},                                   // short: nothing at all
      {1, 2, 3},                            // short: less than any scalar
      {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, // a huge length or count first
      {0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // Ops whose whole layout is a few scalars read some of these buffers as valid arguments.
  auto fixedSize = [](std::uint32_t op) -> std::size_t {
    // These are the exact argument sizes of the scalar-only ops: TICK is one f64 (8 bytes), BUCKET
    // is an f64 and a u32 (12), and OWN_TICK is two f64 (16).
    switch (op) {
      case TICK: case STATS: case IC_TICK: case VS_TICK: return 8;
      case BUCKET: return 12;
      case RTT: case OWN_TICK: case OWN_END: case IC_END: return 16;
      default: return 0;
    }
  };
  for (auto op : ops) {
    for (const auto& b : bad) {
      // A buffer of exactly the op's size may decode as legal scalars, so a refusal cannot be
      // required of it and the case is skipped.
      if (b.size() == fixedSize(op)) continue;
      // A fresh core for each case stops a call that was partly accepted from changing what the
      // next case sees.
      Fixture f;
      // Exactly sized heap copy: an over-read shows under AddressSanitizer.
      std::vector<std::uint8_t> copy(b);
      copy.shrink_to_fit();
      EXPECT_FALSE(f.set.call(f.h, op, copy).has_value()) << "op " << op << ", " << b.size() << " bytes";
    }
  }
  // Ops without arguments refuse trailing bytes.
  for (auto op : {OWN_CANCEL, CLEAR_ALL, SAMPLE_HASH, VERSION, IC_CANCEL, XF_END, VS_BACK, VS_GESTURE_END,
                  VS_RESEND}) {
    Fixture f;
    std::vector<std::uint8_t> extra{1};
    EXPECT_FALSE(f.set.call(f.h, op, extra).has_value()) << op;
    EXPECT_TRUE(f.call(op).has_value()) << op;
  }
  Fixture f;
  // An unknown op code, a handle that was never created and a handle that has been dropped all
  // make the call fail.
  EXPECT_FALSE(f.call(9999).has_value());
  EXPECT_FALSE(f.set.call(f.h + 7, VERSION, {}).has_value());
  f.set.drop(f.h);
  EXPECT_FALSE(f.set.call(f.h, VERSION, {}).has_value());
}

TEST(BoardCoreOps, VersionTextBucketAndHash) {
  Fixture f;
  auto v = f.call(VERSION);
  ASSERT_TRUE(v);
  Reader r(v->data(), v->size());
  EXPECT_EQ(r.u32(), ABI_VERSION);

  struct TextCase {
    const char* code;
    const char* text;
  };
  // An unknown code gives an empty string rather than a failed call, and the {name} placeholder
  // comes back as it is, with no name filled in.
  const TextCase texts[] = {{"sync.saving", "Đang lưu…"},
                            {"live.cancelled", "Nét của {name} không được lưu"},
                            {"session.ended", "Buổi học đã kết thúc — bảng chỉ xem"},
                            {"no.such.code", ""}};
  for (const auto& t : texts) {
    Writer w;
    w.str(t.code);
    auto res = f.call(TEXT, w);
    ASSERT_TRUE(res);
    Reader rr(res->data(), res->size());
    EXPECT_EQ(rr.str(), t.text);
  }

  // 40 per second, at most 40 in a batch.
  struct BucketCase {
    double now;
    std::uint32_t wanted, granted;
    bool waits;
  };
  // At 0 a request for 100 gets 40, the batch cap, which empties the bucket, so a request for 1
  // right after gets 0. At 100 ms the 40-per-second rate has refilled 4, so 4 are granted. At 1100
  // ms a further 40 have refilled, so 10 are granted with no wait.
  const BucketCase steps[] = {{0, 100, 40, true}, {0, 1, 0, true}, {100, 10, 4, true}, {1100, 10, 10, false}};
  for (const auto& s : steps) {
    Writer w;
    w.f64(s.now);
    w.u32(s.wanted);
    auto res = f.call(BUCKET, w);
    ASSERT_TRUE(res);
    Reader rr(res->data(), res->size());
    EXPECT_EQ(rr.u32(), s.granted) << s.now;
    double wait = rr.f64();
    EXPECT_EQ(wait > 0, s.waits) << s.now;
    // A wait never exceeds 25 ms, which is the time one unit takes to refill at 40 per second.
    EXPECT_LE(wait, 25) << s.now;
  }

  auto hash = f.call(SAMPLE_HASH);
  ASSERT_TRUE(hash);
  Reader hr(hash->data(), hash->size());
  std::string hex = hr.str();
  // The hash comes back as 16 hex characters, and it must equal what sampleHash() computes
  // directly, outside any call.
  EXPECT_EQ(hex.size(), 16u);
  EXPECT_EQ(hex, sampleHash());
}

TEST(BoardCoreOps, OwnStrokeFramesAtTwentyMilliseconds) {
  Fixture f;
  Writer b;
  b.str("s1");
  b.str("p1");
  writeStyle(b, penStyle());
  b.f64(100);
  b.f64(100);
  b.f64(5000);
  b.f64(1.7e12);
  b.boolean(false);
  b.f64(0);
  // The reply to OWN_BEGIN starts with the starting point as two f32 values, followed by a
  // boolean.
  auto begun = f.call(OWN_BEGIN, b);
  ASSERT_TRUE(begun);
  Reader br(begun->data(), begun->size());
  EXPECT_EQ(br.f32(), 100.0f);
  EXPECT_EQ(br.f32(), 100.0f);
  EXPECT_FALSE(br.boolean());

  std::vector<CoreFrame> frames;
  int accepted = 0, tooClose = 0;
  // Adds 60 points 2 units apart every 4 ms and ticks after each one; points too close to the last
  // accepted point are refused, and a tick emits a frame only when its leading boolean is true.
  for (int i = 1; i <= 60; ++i) {
    Writer p;
    p.f64(100 + i * 2.0);
    p.f64(100);
    p.f64(5000 + i * 4.0);
    p.boolean(false);
    p.f64(0);
    auto res = f.call(OWN_POINT, p);
    ASSERT_TRUE(res);
    Reader pr(res->data(), res->size());
    if (pr.boolean()) ++accepted; else ++tooClose;
    Writer t;
    t.f64(5000 + i * 4.0);
    t.f64(1.7e12 + i * 4.0);
    auto tick = f.call(OWN_TICK, t);
    ASSERT_TRUE(tick);
    Reader tr(tick->data(), tick->size());
    if (tr.boolean()) frames.push_back(readFrame(tr));
  }
  EXPECT_GT(accepted, 40);
  // One frame at once, then one per 20 ms of the 240 ms drawn.
  EXPECT_GE(frames.size(), 11u);
  EXPECT_LE(frames.size(), 13u);
  Writer e;
  e.f64(5300);
  e.f64(1.7e12 + 300);
  // OWN_END returns the closing frame, flagged as the end, and then the whole stroke as a flat x,y
  // array: the begin point plus every accepted point, hence accepted + 1.
  auto ended = f.call(OWN_END, e);
  ASSERT_TRUE(ended);
  Reader er(ended->data(), ended->size());
  ASSERT_TRUE(er.boolean());
  frames.push_back(readFrame(er));
  auto all = er.f32Array();
  EXPECT_TRUE(er.ok());
  EXPECT_TRUE(frames.back().end);
  EXPECT_EQ(all.size() / 2, std::size_t(accepted + 1));

  // The frames together carry every point once, each frame coded from zero and naming the
  // previous frame's last point.
  std::vector<double> joined;
  // Frame numbers count up from 0 in order, and each frame has one time value for each x,y pair.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame, i);
    EXPECT_EQ(frames[i].tMs.size() * 2, frames[i].points.size());
    if (i == 0) {
      EXPECT_TRUE(frames[i].prevTail.empty());
    } else if (!frames[i].points.empty()) {
      EXPECT_EQ(frames[i].prevTail.size(), 2u);
    }
    auto pts = norvanta::geom::decodePoints(frames[i].points);
    joined.insert(joined.end(), pts.begin(), pts.end());
  }
  ASSERT_EQ(joined.size(), all.size());
  // The decoded points are compared with a 0.05 tolerance rather than exactly.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(joined[i], all[i], 0.05) << i;
}

TEST(BoardCoreOps, GhostsArriveAsDeltasAndGiveWayToTheCommit) {
  Fixture f;
  Writer v;
  v.str("p1");
  // Only frames for the page being viewed are shown, so p1 is selected before any frame arrives.
  ASSERT_TRUE(f.call(VIEW_PAGE, v));
  // Builds frame no from count points starting at index from, with x = 10 + i, y = 20 and times of
  // i × 4 ms, then receives it at the given time.
  auto frame = [&](std::uint32_t no, int from, int count, double now, bool end) {
    CoreFrame fr;
    fr.id = "g1";
    fr.page = "p1";
    fr.uid = "u2";
    fr.style = penStyle();
    fr.frame = no;
    std::vector<double> pts;
    for (int i = from; i < from + count; ++i) {
      pts.push_back(10 + i);
      pts.push_back(20);
      fr.tMs.push_back(static_cast<std::uint32_t>(i * 4));
    }
    fr.points = norvanta::geom::encodePoints(pts);
    fr.end = end;
    Writer w;
    writeFrame(w, fr);
    w.f64(now);
    w.f64(1.7e12 + now);
    ASSERT_TRUE(f.call(RECV, w));
  };
  struct Delta {
    std::string id;
    std::uint8_t flags;
    std::uint32_t from;
    std::size_t points;
  };
  // Decodes a TICK reply: an f64 that is skipped, the deltas, the ids that were removed and a
  // second string list. Flag bit 1 marks a fresh ghost, which also carries a string and a style;
  // every delta holds an f32, its starting point index and the points it adds.
  auto tick = [&](double now, std::vector<std::string>* removed = nullptr) {
    Writer w;
    w.f64(now);
    auto res = f.call(TICK, w);
    EXPECT_TRUE(res);
    Reader r(res->data(), res->size());
    r.f64();
    std::vector<Delta> out;
    std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n; ++i) {
      Delta d;
      d.id = r.str();
      d.flags = r.u8();
      if (d.flags & 1) {
        r.str();
        readStyle(r);
      }
      r.f32();
      d.from = r.u32();
      d.points = r.f32Array().size() / 2;
      out.push_back(d);
    }
    auto rem = r.strArray();
    r.strArray();
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
    if (removed) *removed = rem;
    return out;
  };
  frame(0, 0, 5, 1000, false);
  frame(1, 5, 5, 1020, false);
  // Everything is shown within the buffer's depth, fresh first, then only new points.
  std::size_t total = 0;
  bool sawFresh = false;
  // Ticks every 16 ms; exactly one delta is fresh and starts at 0, and each later delta starts
  // where the last one ended, so the total reaches all 10 points.
  for (double now = 1000; now <= 1500; now += 16) {
    for (const auto& d : tick(now)) {
      if (d.flags & 1) {
        EXPECT_FALSE(sawFresh);
        sawFresh = true;
        EXPECT_EQ(d.from, 0u);
      } else {
        EXPECT_EQ(d.from, total);
      }
      total = d.from + d.points;
    }
  }
  EXPECT_EQ(total, 10u);
  // A late frame of an old number is dropped.
  frame(1, 5, 5, 1600, false);
  EXPECT_TRUE(tick(1700).empty());

  Writer c;
  c.str("g1");
  c.f64(1800);
  // After the commit the ghost produces no delta, and its id shows up once in the removed list.
  ASSERT_TRUE(f.call(COMMIT, c));
  std::vector<std::string> removed;
  EXPECT_TRUE(tick(1810, &removed).empty());
  EXPECT_EQ(removed, std::vector<std::string>{"g1"});
  // Frames of a committed stroke are ignored.
  frame(2, 10, 3, 1900, true);
  EXPECT_TRUE(tick(2500).empty());
}

TEST(BoardCoreOps, CancelledGhostsFadeAndTheirWriterIsReported) {
  Fixture f;
  Writer v;
  v.str("p1");
  f.call(VIEW_PAGE, v);
  CoreFrame fr;
  fr.id = "g2";
  fr.page = "p1";
  fr.uid = "u9";
  fr.style = penStyle();
  fr.points = norvanta::geom::encodePoints(std::vector<double>{1, 1, 5, 5});
  Writer w;
  writeFrame(w, fr);
  w.f64(0);
  w.f64(0);
  ASSERT_TRUE(f.call(RECV, w));
  Writer t0;
  t0.f64(10);
  ASSERT_TRUE(f.call(TICK, t0));
  Writer c;
  c.str("g2");
  c.f64(20);
  // The ghost must be shown by a tick at 10 before it is cancelled at 20.
  ASSERT_TRUE(f.call(CANCEL, c));
  Writer t1;
  // At 170 ms, 150 ms after the cancel, the ghost still comes back as a delta with flag 4 and an
  // f32 of 0.5, and its writer u9 is named in the second list.
  t1.f64(170);
  auto res = f.call(TICK, t1);
  ASSERT_TRUE(res);
  Reader r(res->data(), res->size());
  EXPECT_EQ(r.f64(), 0);  // fading: next animation frame
  ASSERT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.str(), "g2");
  EXPECT_EQ(r.u8(), 4);
  EXPECT_NEAR(r.f32(), 0.5, 1e-6);
  r.u32();
  r.f32Array();
  EXPECT_TRUE(r.strArray().empty());
  EXPECT_EQ(r.strArray(), std::vector<std::string>{"u9"});
  Writer t2;
  t2.f64(400);
  // By 400 ms the ghost has no delta left and is listed as removed.
  auto gone = f.call(TICK, t2);
  Reader g(gone->data(), gone->size());
  g.f64();
  EXPECT_EQ(g.u32(), 0u);
  EXPECT_EQ(g.strArray(), std::vector<std::string>{"g2"});
}

TEST(BoardCoreOps, OutlineOfTheFirstModel) {
  std::vector<float> out;
  const std::vector<float> pts{0, 0, 10, 0, 20, 0, 30, 0};
  // The returned count equals out.size() and is even. For size 4 along y = 0, every y in the
  // outline stays within 2, half the size.
  std::uint32_t n = outline(1, 4, pts, out);
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(n % 2, 0u);
  EXPECT_GT(n, 16u);
  for (std::size_t i = 1; i < out.size(); i += 2) EXPECT_LE(std::fabs(out[i]), 2.0f + 1e-5f);
  // An unknown brush number returns a result with the OUTLINE_UNKNOWN_BRUSH bit set.
  EXPECT_EQ(outline(2, 4, pts, out) & OUTLINE_UNKNOWN_BRUSH, OUTLINE_UNKNOWN_BRUSH);
}

}  // namespace
