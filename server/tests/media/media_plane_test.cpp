// The media plane on a real loopback UDP port with browser-like peers: strangers are ignored,
// ICE-lite answers only valid checks, DTLS-SRTP connects, a published track reaches its
// subscriber rewritten, NACKs are answered from the ring, and a new video subscriber makes the
// plane ask the publisher for a keyframe.
#include <gtest/gtest.h>

#include "media/plane/sdp.h"
#include "media/plane_peer.h"

using namespace norvanta::server::media;
using norvanta::server::media::testing::PlanePeer;

namespace {
std::string fixture(const std::string& name) { return norvanta::server::media::testing::readMediaFixture("offers/" + name); }
std::string offerFrom(const PlanePeer& peer, const std::string& file) { return norvanta::server::media::testing::recordedOfferFrom(peer, file); }
using norvanta::server::media::testing::answerFrom;

Bytes opusPacket(std::uint16_t seq, std::uint32_t ts, std::uint8_t level) {
  // Chromium's audio: ssrc from the recorded offer, extensions 1 (audio level) and 4 (mid "1").
  Bytes p = {0x90, 111, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
             static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
             static_cast<std::uint8_t>(ts), 0x7D, 0x28, 0x0D, 0x5C, 0xBE, 0xDE, 0x00, 0x01,
             0x10, static_cast<std::uint8_t>(0x80 | level), 0x40, '1'};
  for (int i = 0; i < 40; ++i) p.push_back(static_cast<std::uint8_t>(seq + i));
  return p;
}

Bytes vp8Packet(std::uint32_t ssrc, std::uint16_t seq, std::uint32_t ts, const std::string& rid, bool keyframe) {
  // mid extension 4 = "2", rid extension 10.
  Bytes p = {0x90, 96, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
             static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
             static_cast<std::uint8_t>(ts), static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
             static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc), 0xBE, 0xDE, 0x00, 0x01,
             0x40, '2', static_cast<std::uint8_t>(0xA0 | (rid.size() - 1)), static_cast<std::uint8_t>(rid[0])};
  p.reserve(p.size() + 5 + 30);
  for (const std::uint8_t b : {std::uint8_t{0x90}, std::uint8_t{0x80}, std::uint8_t{0x80}, static_cast<std::uint8_t>(seq),
                               keyframe ? std::uint8_t{0x10} : std::uint8_t{0x11}})
    p.push_back(b);
  for (int i = 0; i < 30; ++i) p.push_back(static_cast<std::uint8_t>(i));
  return p;
}

struct PlaneFixture : ::testing::Test {
  boost::asio::io_context io;
  std::unique_ptr<MediaPlane> plane;
  int connected = 0;
  std::vector<TransportCloseReason> closed;

  void SetUp() override { startPlane({}); }

  void startPlane(MediaPlaneOptions options) {
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    if (plane) plane->stop();
    plane = std::make_unique<MediaPlane>(io, options);
    ASSERT_TRUE(plane->start());
  }

  TransportId open() {
    return plane->openTransport({[this] { ++connected; }, [this](TransportCloseReason r) { closed.push_back(r); }, {}});
  }
};
}  // namespace

TEST_F(PlaneFixture, StrangersAndBadChecksGetNothing) {
  const TransportId t = open();
  const auto local = *plane->localDescription(t);
  PlanePeer peer(io, plane->port(), "peerUfrag");
  ASSERT_TRUE(plane->answerPublisherOffer(t, offerFrom(peer, "audio.sdp")));

  const Bytes check = peer.bindingRequest(local, local.icePwd);
  const std::vector<std::pair<const char*, Bytes>> ignored = {
      {"garbage", Bytes{0xFF, 0x00, 0x13}},
      {"DTLS from an unknown address", Bytes{22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3}},
      {"RTP from an unknown address", opusPacket(1, 1, 10)},
      {"oversized datagram", Bytes(1600, 0x80)},
      {"truncated STUN", Bytes(check.begin(), check.begin() + 30)},
      {"STUN with a wrong password", peer.bindingRequest(local, "not-the-password")},
      {"STUN for an unknown ufrag", peer.bindingRequest(LocalDescription{"nobody", "", "", {}}, local.icePwd)},
  };
  for (const auto& [what, bytes] : ignored) {
    peer.sendRaw(bytes);
    peer.run(std::chrono::milliseconds(30));
    EXPECT_EQ(peer.stunAnswers, 0) << what;
  }
  EXPECT_TRUE(peer.rtp.empty());
  // A valid check is answered and the transport then connects.
  ASSERT_TRUE(peer.connect(local));
  EXPECT_EQ(peer.stunAnswers, 1);
  peer.run(std::chrono::milliseconds(20));
  EXPECT_EQ(connected, 1);
  ASSERT_TRUE(plane->stats(t));
  EXPECT_TRUE(plane->stats(t)->connected);
}

TEST_F(PlaneFixture, WrongFingerprintNeverConnects) {
  const TransportId t = open();
  PlanePeer peer(io, plane->port(), "peerUfrag");
  PlanePeer impostor(io, plane->port(), "peerUfrag");
  // The offer names one certificate; the handshake presents another.
  ASSERT_TRUE(plane->answerPublisherOffer(t, offerFrom(peer, "audio.sdp")));
  EXPECT_FALSE(impostor.connect(*plane->localDescription(t), std::chrono::milliseconds(1500)));
  impostor.run(std::chrono::milliseconds(20));
  EXPECT_EQ(connected, 0);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], TransportCloseReason::DtlsFailed);
}

TEST_F(PlaneFixture, PublishedAudioReachesOnlyItsSubscriberRewritten) {
  PlanePeer publisher(io, plane->port(), "pubUfrag");
  PlanePeer subscriber(io, plane->port(), "subUfrag");
  PlanePeer bystander(io, plane->port(), "byUfrag");
  const TransportId pub = open();
  const TransportId sub = open();
  const TransportId other = open();
  const auto answer = plane->answerPublisherOffer(pub, offerFrom(publisher, "audio.sdp"));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(publisher.connect(*plane->localDescription(pub)));
  ASSERT_TRUE(plane->publishTrack({"TR_audio", "PA_pub", pub, "1", MediaKind::Audio, {}}));
  EXPECT_FALSE(plane->publishTrack({"TR_audio", "PA_pub", pub, "1", MediaKind::Audio, {}}));
  EXPECT_FALSE(plane->publishTrack({"TR_x", "PA_pub", pub, "9", MediaKind::Audio, {}}));

  ASSERT_TRUE(plane->subscribe("TR_audio", sub));
  const auto offer = plane->subscriberOffer(sub);
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->midToTrackSid.at("1"), "TR_audio");
  const auto parsed = parseSdp(offer->sdp);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->media.size(), 2u);
  EXPECT_EQ(parsed->media[0].kind, "application");
  const std::uint32_t outSsrc = parsed->media[1].ssrcs.at(0);
  ASSERT_TRUE(plane->acceptSubscriberAnswer(sub, answerFrom(subscriber)));
  ASSERT_TRUE(subscriber.connect(*plane->localDescription(sub)));
  // The bystander is connected but never subscribed: it must get nothing.
  ASSERT_TRUE(plane->acceptSubscriberAnswer(other, answerFrom(bystander)));
  ASSERT_TRUE(bystander.connect(*plane->localDescription(other)));

  for (std::uint16_t i = 0; i < 20; ++i) publisher.sendRtp(opusPacket(static_cast<std::uint16_t>(500 + i), 960u * i, i < 10 ? 20 : 90));
  ASSERT_TRUE(subscriber.runUntil([&] { return subscriber.rtp.size() >= 20; }));
  for (std::size_t i = 0; i < subscriber.rtp.size(); ++i) {
    const auto h = parseRtp(subscriber.rtp[i]);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ssrc, outSsrc);
    EXPECT_EQ(h->payloadType, kOpusPayloadType);
    EXPECT_EQ(h->extensionSize, 0u);
    EXPECT_EQ(h->sequence, 500 + i);
  }
  bystander.run(std::chrono::milliseconds(20));
  EXPECT_TRUE(bystander.rtp.empty());

  // Half of the window at -20 dBov, half at -90: the speaking share is weighted by RTP time.
  const auto activity = plane->takeAudioActivity("TR_audio");
  EXPECT_NEAR(activity.speakingFraction, 10.0 / 19.0, 0.01);
  EXPECT_EQ(activity.loudestDbov, 20);


  // Junk from the publisher's own address (forged or broken SRTP, SRTCP, DTLS, STUN) changes
  // nothing: the session keeps forwarding.
  Bytes forged = opusPacket(520, 960u * 20, 90);
  forged.resize(forged.size() + 16, 0xEE);
  const std::vector<Bytes> junk = {forged, Bytes{0x81, 201, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8}, Bytes(1400, 0x17),
                                   Bytes{23, 0xFE, 0xFD, 0, 1}, Bytes{0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1}, Bytes{0xFF}};
  for (int round = 0; round < 50; ++round)
    for (const auto& j : junk) publisher.sendRaw(j);
  subscriber.rtp.clear();
  publisher.sendRtp(opusPacket(520, 960u * 20, 90));
  ASSERT_TRUE(subscriber.runUntil([&] { return subscriber.rtp.size() == 1; }));
  EXPECT_EQ(parseRtp(subscriber.rtp[0])->sequence, 520);
  EXPECT_EQ(connected, 3);
  EXPECT_TRUE(closed.empty());

  // Unsubscribed: nothing more is forwarded, and the next offer keeps the m-line inactive.
  plane->unsubscribe("TR_audio", sub);
  subscriber.rtp.clear();
  for (std::uint16_t i = 21; i < 25; ++i) publisher.sendRtp(opusPacket(static_cast<std::uint16_t>(500 + i), 960u * i, 90));
  subscriber.run(std::chrono::milliseconds(50));
  EXPECT_TRUE(subscriber.rtp.empty());
  const auto after = plane->subscriberOffer(sub);
  ASSERT_TRUE(after);
  EXPECT_NE(after->sdp.find("a=inactive"), std::string::npos);
  EXPECT_TRUE(after->midToTrackSid.empty());

  // Reports: the publisher hears receiver reports with REMB, the subscriber sender reports.
  publisher.runUntil([&] { return !publisher.rtcp.empty(); });
  bool sawRr = false, sawRemb = false;
  for (const auto& r : publisher.rtcp)
    for (const auto& f : parseRtcp(r)) {
      sawRr |= f.type == RtcpFeedback::Type::ReceiverReport && !f.reports.empty() && f.reports[0].ssrc == 0x7D280D5C;
      sawRemb |= f.type == RtcpFeedback::Type::Remb;
    }
  EXPECT_TRUE(sawRr);
  EXPECT_TRUE(sawRemb);
}

TEST_F(PlaneFixture, NewVideoSubscriberGetsAKeyframeAfterAskingThePublisherAndNacksAreAnswered) {
  PlanePeer publisher(io, plane->port(), "pubUfrag");
  PlanePeer subscriber(io, plane->port(), "subUfrag");
  const TransportId pub = open();
  const TransportId sub = open();
  ASSERT_TRUE(plane->answerPublisherOffer(pub, offerFrom(publisher, "video_simulcast.sdp")));
  ASSERT_TRUE(publisher.connect(*plane->localDescription(pub)));
  ASSERT_TRUE(plane->publishTrack({"TR_cam", "PA_pub", pub, "2", MediaKind::Video, {}}));
  ASSERT_TRUE(plane->subscribe("TR_cam", sub));
  const auto offer = plane->subscriberOffer(sub);
  ASSERT_TRUE(offer);
  const std::uint32_t outSsrc = parseSdp(offer->sdp)->media.at(1).ssrcs.at(0);
  ASSERT_TRUE(plane->acceptSubscriberAnswer(sub, answerFrom(subscriber)));
  ASSERT_TRUE(subscriber.connect(*plane->localDescription(sub)));
  plane->setLayer("TR_cam", sub, 0);

  // Deltas of layer q flow from the publisher: the plane asks for a keyframe and forwards none.
  std::uint16_t seq = 100;
  for (int i = 0; i < 5; ++i, ++seq) publisher.sendRtp(vp8Packet(0xAAAA0001, seq, 3000u * seq, "q", false));
  ASSERT_TRUE(publisher.runUntil([&] {
    for (const auto& r : publisher.rtcp)
      for (const auto& f : parseRtcp(r))
        if (f.type == RtcpFeedback::Type::Pli && f.mediaSsrc == 0xAAAA0001) return true;
    return false;
  }));
  subscriber.run(std::chrono::milliseconds(20));
  EXPECT_TRUE(subscriber.rtp.empty());

  for (const bool keyframe : {true, false}) {
    const std::uint16_t n = seq++;
    publisher.sendRtp(vp8Packet(0xAAAA0001, n, 3000u * (n + 1u), "q", keyframe));
  }
  ASSERT_TRUE(subscriber.runUntil([&] { return subscriber.rtp.size() >= 2; }));
  const auto h = parseRtp(subscriber.rtp[0]);
  ASSERT_TRUE(h);
  const auto vp8 = parseVp8(ByteView(subscriber.rtp[0]).subspan(h->headerSize, h->payloadSize));
  ASSERT_TRUE(vp8);
  EXPECT_TRUE(vp8->keyframe);
  EXPECT_EQ(h->ssrc, outSsrc);

  // Two packets lost on the way to the subscriber come again from the ring, payload intact.
  const std::uint16_t firstOut = h->sequence;
  subscriber.rtp.clear();
  subscriber.lose = {static_cast<std::uint16_t>(firstOut + 3), static_cast<std::uint16_t>(firstOut + 4)};
  const std::uint16_t lostIn = static_cast<std::uint16_t>(seq + 1);
  for (int i = 0; i < 6; ++i, ++seq) publisher.sendRtp(vp8Packet(0xAAAA0001, seq, 3000u * seq, "q", false));
  ASSERT_TRUE(subscriber.runUntil([&] { return subscriber.rtp.size() >= 4; }));
  subscriber.rtp.clear();
  subscriber.sendRtcp(writeNack(1, outSsrc, {static_cast<std::uint16_t>(firstOut + 3), static_cast<std::uint16_t>(firstOut + 4)}));
  ASSERT_TRUE(subscriber.runUntil([&] { return subscriber.rtp.size() >= 2; }));
  const auto again = parseRtp(subscriber.rtp[0]);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sequence, firstOut + 3);
  const Bytes sent = vp8Packet(0xAAAA0001, lostIn, 3000u * lostIn, "q", false);
  EXPECT_TRUE(std::equal(sent.end() - 30, sent.end(), subscriber.rtp[0].end() - 30));
}

TEST_F(PlaneFixture, ClosingATransportReportsOnceAndForgetsIt) {
  const TransportId t = open();
  plane->closeTransport(t);
  plane->closeTransport(t);
  io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], TransportCloseReason::Closed);
  EXPECT_FALSE(plane->localDescription(t));
  EXPECT_FALSE(plane->answerPublisherOffer(t, fixture("audio.sdp")));
}

TEST_F(PlaneFixture, SilentPeersAreDroppedAfterTheirTimeouts) {
  MediaPlaneOptions options;
  options.consentTimeout = std::chrono::milliseconds(300);
  options.connectTimeout = std::chrono::milliseconds(300);
  startPlane(options);
  // One connects and then sends nothing more; the other answers ICE but never starts DTLS.
  PlanePeer quiet(io, plane->port(), "quietUfrag");
  PlanePeer stuck(io, plane->port(), "stuckUfrag");
  const TransportId a = open();
  const TransportId b = open();
  ASSERT_TRUE(plane->answerPublisherOffer(a, offerFrom(quiet, "audio.sdp")));
  ASSERT_TRUE(plane->answerPublisherOffer(b, offerFrom(stuck, "audio.sdp")));
  ASSERT_TRUE(quiet.connect(*plane->localDescription(a)));
  const auto local = *plane->localDescription(b);
  stuck.sendRaw(stuck.bindingRequest(local, local.icePwd));
  // A consent check keeps a transport alive.
  const auto qa = *plane->localDescription(a);
  for (int i = 0; i < 4; ++i) {
    quiet.sendRaw(quiet.bindingRequest(qa, qa.icePwd, false));
    quiet.run(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(plane->stats(a));
  ASSERT_TRUE(quiet.runUntil([&] { return closed.size() == 2; }, std::chrono::milliseconds(2000)));
  EXPECT_EQ(std::count(closed.begin(), closed.end(), TransportCloseReason::ConsentTimeout), 1);
  EXPECT_EQ(std::count(closed.begin(), closed.end(), TransportCloseReason::ConnectTimeout), 1);
  EXPECT_FALSE(plane->stats(a));
  EXPECT_FALSE(plane->stats(b));
}
