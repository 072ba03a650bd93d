// Per-subscriber rewriting: one continuous outgoing stream from a publisher's simulcast layers,
// switching only at keyframes, with sequence numbers, timestamps, picture ids, TL0PICIDX and
// KEYIDX continuous across switches and padding.
#include <gtest/gtest.h>

#include "media/plane/rtp.h"

using namespace norvanta::server::media;

namespace {
struct Vp8In {
  int layer;
  std::uint16_t seq;
  std::uint32_t ts;
  std::uint16_t pic;
  std::uint8_t tl0;
  std::uint8_t keyIdx;
  bool keyframe;
  bool paddingOnly = false;
};

// A VP8 packet as Chromium sends it: a one-byte header extension (mid) and the full descriptor
// (15-bit picture id, TL0PICIDX, TID/KEYIDX).
Bytes vp8Packet(const Vp8In& in) {
  const std::uint32_t ssrc = 0x1000 + static_cast<std::uint32_t>(in.layer);
  Bytes p = {static_cast<std::uint8_t>(0x90 | (in.paddingOnly ? 0x20 : 0)), 98,
             static_cast<std::uint8_t>(in.seq >> 8), static_cast<std::uint8_t>(in.seq),
             static_cast<std::uint8_t>(in.ts >> 24), static_cast<std::uint8_t>(in.ts >> 16),
             static_cast<std::uint8_t>(in.ts >> 8), static_cast<std::uint8_t>(in.ts),
             static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
             static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc),
             0xBE, 0xDE, 0x00, 0x01, 0x40, '2', 0x00, 0x00};
  if (in.paddingOnly) {
    p.insert(p.end(), {0, 0, 0, 4});
    return p;
  }
  p.insert(p.end(), {0x90, 0xF0, static_cast<std::uint8_t>(0x80 | (in.pic >> 8)), static_cast<std::uint8_t>(in.pic),
                     in.tl0, static_cast<std::uint8_t>(0x20 | in.keyIdx)});
  p.push_back(in.keyframe ? 0x10 : 0x11);  // VP8 payload header: P bit clear on keyframes
  for (int i = 0; i < 20; ++i) p.push_back(static_cast<std::uint8_t>(i * 7));
  return p;
}

struct Out {
  std::uint16_t seq;
  std::uint32_t ts;
  std::uint16_t pic;
  std::uint8_t tl0;
  std::uint8_t keyIdx;
};

Out read(const Bytes& b) {
  const auto h = parseRtp(b);
  EXPECT_TRUE(h);
  const auto d = parseVp8(ByteView(b).subspan(h->headerSize, h->payloadSize));
  EXPECT_TRUE(d);
  return {h->sequence, h->timestamp, d->pictureId, d->tl0PicIdx, d->keyIdx};
}
}  // namespace

TEST(RtpRewrite, Vp8LayerSwitchWaitsForKeyframeAndKeepsEveryCounterContinuous) {
  RtpRewriter rw(0xABCD, 96, Codec::Vp8);
  rw.setTargetLayer(0);
  struct Step {
    const char* what;
    Vp8In in;
    int targetAfter;  // layer requested after this step
    bool forwarded;
    std::uint16_t seq = 0, pic = 0;
    std::uint8_t tl0 = 0, keyIdx = 0;
  };
  const std::vector<Step> steps = {
      {"delta before any keyframe", {0, 100, 9000, 500, 10, 3, false}, 0, false},
      {"first keyframe starts the stream", {0, 101, 12000, 501, 11, 3, true}, 0, true, 101, 501, 11, 3},
      {"delta of the current layer", {0, 102, 15000, 502, 12, 3, false}, 2, true, 102, 502, 12, 3},
      {"target layer delta: not yet", {2, 7000, 500000, 9000, 200, 17, false}, 2, false},
      {"current layer still flows", {0, 103, 18000, 503, 13, 3, false}, 2, true, 103, 503, 13, 3},
      {"padding on the current layer", {0, 104, 18000, 0, 0, 0, false, true}, 2, false},
      {"target keyframe: switch", {2, 7001, 503000, 9001, 201, 17, true}, 2, true, 104, 504, 14, 4},
      {"old layer after the switch", {0, 105, 21000, 504, 14, 3, false}, 2, false},
      {"new layer continues", {2, 7002, 506000, 9002, 202, 17, false}, 2, true, 105, 505, 15, 4},
      {"reordered older packet keeps its place", {2, 7000, 500000, 9000, 200, 17, false}, 0, false},
      {"back down: the high layer flows until the low keyframe", {2, 7003, 509000, 9003, 203, 17, false}, 0, true, 106, 506, 16, 4},
      {"low keyframe: switch back", {0, 106, 24000, 505, 15, 3, true}, 0, true, 107, 507, 17, 5},
  };
  std::int64_t now = 1000;
  std::uint32_t lastTs = 0;
  bool haveTs = false;
  for (const auto& s : steps) {
    now += 33;
    const Bytes in = vp8Packet(s.in);
    const auto h = parseRtp(in);
    ASSERT_TRUE(h) << s.what;
    const auto out = rw.rewrite(in, *h, s.in.layer, now);
    ASSERT_EQ(out.has_value(), s.forwarded) << s.what;
    if (out) {
      const auto o = read(*out);
      EXPECT_EQ(o.seq, s.seq) << s.what;
      EXPECT_EQ(o.pic, s.pic) << s.what;
      EXPECT_EQ(o.tl0, s.tl0) << s.what;
      EXPECT_EQ(o.keyIdx, s.keyIdx) << s.what;
      if (haveTs) {
        EXPECT_GT(static_cast<std::int32_t>(o.ts - lastTs), 0) << s.what;
      }
      lastTs = o.ts;
      haveTs = true;
      // SSRC and payload type are the subscriber's; extensions are gone; the payload is untouched.
      EXPECT_EQ((*out)[1] & 0x7F, 96) << s.what;
      EXPECT_EQ((*out)[0], 0x80) << s.what;
      EXPECT_EQ((*out)[11], 0xCD) << s.what;
      EXPECT_TRUE(std::equal(in.end() - 21, in.end(), out->end() - 21)) << s.what;
    }
    rw.setTargetLayer(s.targetAfter);
  }
}

TEST(RtpRewrite, ReorderingWithinALayerIsKeptAndPictureIdsWrap) {
  RtpRewriter rw(1, 96, Codec::Vp8);
  rw.setTargetLayer(1);
  auto run = [&](const Vp8In& in) {
    const Bytes b = vp8Packet(in);
    return rw.rewrite(b, *parseRtp(b), in.layer, 0);
  };
  ASSERT_TRUE(run({1, 65534, 100, 0x7FFE, 255, 31, true}));
  const auto later = run({1, 1, 400, 0x7FFF, 0, 31, false});
  const auto earlier = run({1, 0, 300, 0x7FFF, 0, 31, false});
  const auto wrapped = run({1, 2, 700, 0, 1, 31, false});
  ASSERT_TRUE(later && earlier && wrapped);
  EXPECT_EQ(read(*later).seq, 1);
  EXPECT_EQ(read(*earlier).seq, 0);
  EXPECT_EQ(read(*wrapped).pic, 0);
  EXPECT_EQ(read(*wrapped).tl0, 1);
}

TEST(RtpRewrite, AfterAPauseVideoResumesAtAKeyframeWithoutAGap) {
  RtpRewriter rw(1, 96, Codec::Vp8);
  auto run = [&](const Vp8In& in) {
    const Bytes b = vp8Packet(in);
    return rw.rewrite(b, *parseRtp(b), in.layer, in.seq * 10);
  };
  ASSERT_TRUE(run({0, 10, 100, 50, 5, 1, true}));
  ASSERT_TRUE(run({0, 11, 200, 51, 6, 1, false}));
  // Paused while 12..19 went by; on resume a delta is not enough.
  rw.resync();
  EXPECT_FALSE(run({0, 20, 1000, 60, 15, 1, false}));
  const auto resumed = run({0, 21, 1100, 61, 16, 1, true});
  ASSERT_TRUE(resumed);
  EXPECT_EQ(read(*resumed).seq, 12);
  EXPECT_EQ(read(*resumed).pic, 52);
  EXPECT_EQ(read(*resumed).tl0, 7);
}

TEST(RtpRewrite, OpusFlowsFromTheFirstPacketAndMalformedPacketsAreRefused) {
  RtpRewriter rw(7, 111, Codec::Opus);
  Bytes opus = {0x90, 0x6F, 0x00, 0x05, 0, 0, 0x03, 0xC0, 0, 0, 0, 9, 0xBE, 0xDE, 0x00, 0x01, 0x10, 0xAA, 0, 0, 0xFC, 1, 2};
  const auto h = parseRtp(opus);
  ASSERT_TRUE(h);
  const auto out = rw.rewrite(opus, *h, 0, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (Bytes{0x80, 111, 0x00, 0x05, 0, 0, 0x03, 0xC0, 0, 0, 0, 7, 0xFC, 1, 2}));

  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"short", Bytes(11, 0x80)},
      {"version 1", {0x40, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"CSRCs beyond the end", {0x8F, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"extension beyond the end", {0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xBE, 0xDE, 0, 9}},
      {"padding longer than the packet", {0xA0, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 40}},
      {"zero padding count", {0xA0, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 0}},
  };
  for (const auto& [what, b] : bad) EXPECT_FALSE(parseRtp(b)) << what;
  // A VP8 descriptor cut short is not forwarded.
  for (const Bytes& payload : {Bytes{0x90}, Bytes{0x90, 0x80}, Bytes{0x90, 0x80, 0x80}, Bytes{0x90, 0x40}})
    EXPECT_FALSE(parseVp8(payload));
}

TEST(RtpRewrite, HeaderExtensionsAreFoundInBothForms) {
  Bytes one = {0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xBE, 0xDE, 0x00, 0x02, 0x10, 'a', 0x00, 0x21, 'q', 'x', 0, 0};
  auto h = parseRtp(one);
  ASSERT_TRUE(h);
  EXPECT_EQ(rtpExtension(one, *h, 1)->size(), 1u);
  EXPECT_EQ((*rtpExtension(one, *h, 2))[0], 'q');
  EXPECT_EQ(rtpExtension(one, *h, 2)->size(), 2u);
  EXPECT_FALSE(rtpExtension(one, *h, 3));
  Bytes two = {0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0x10, 0x00, 0x00, 0x01, 0x05, 0x02, 'h', 'i'};
  h = parseRtp(two);
  ASSERT_TRUE(h);
  ASSERT_TRUE(rtpExtension(two, *h, 5));
  EXPECT_EQ(rtpExtension(two, *h, 5)->size(), 2u);
  // An element claiming more than the block holds is not returned.
  Bytes cut = {0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xBE, 0xDE, 0x00, 0x01, 0x1F, 'a', 'b', 'c'};
  h = parseRtp(cut);
  ASSERT_TRUE(h);
  EXPECT_FALSE(rtpExtension(cut, *h, 1));
}
