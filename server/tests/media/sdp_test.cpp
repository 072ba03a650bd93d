// SDP answers for offers recorded from Chromium (data only, audio, three-layer simulcast video,
// renegotiation after unpublishing), the subscriber offer, and hostile descriptions.
#include <gtest/gtest.h>

#include "media/media_fixtures.h"
#include "media/plane/sdp.h"

using namespace norvanta::server::media;

namespace {
std::string fixture(const std::string& name) { return norvanta::server::media::testing::readMediaFixture("offers/" + name); }

LocalTransportSdp local() {
  LocalTransportSdp l;
  l.iceUfrag = "srvUfrag";
  l.icePwd = "serverpasswordserverpass";
  l.fingerprint = "sha-256 AA:BB";
  l.candidates = {"candidate:1 1 udp 2130706431 127.0.0.1 7882 typ host generation 0"};
  l.sessionId = 42;
  return l;
}

bool has(const std::string& sdp, const std::string& line) { return sdp.find(line + "\r\n") != std::string::npos; }

// The lines of the answer's m-section for `mid`.
std::string section(const std::string& sdp, const std::string& mid) {
  const auto at = sdp.find("a=mid:" + mid + "\r\n");
  if (at == std::string::npos) return {};
  const auto begin = sdp.rfind("m=", at);
  const auto end = sdp.find("\r\nm=", at);
  return sdp.substr(begin, end == std::string::npos ? std::string::npos : end + 2 - begin);
}
}  // namespace

TEST(Sdp, AnswersRecordedChromiumOffers) {
  struct Expect {
    std::string mid;
    MediaKind kind;
    bool sending;
    std::vector<std::string> mustHave;
    std::vector<std::string> mustNotHave;
  };
  struct Case {
    const char* file;
    std::string bundle;
    std::vector<Expect> media;
  };
  const std::vector<Case> cases = {
      {"data_only.sdp", "a=group:BUNDLE 0",
       {{"0", MediaKind::Data, false,
         {"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=sctp-port:5000", "a=setup:passive"}, {}}}},
      {"audio.sdp", "a=group:BUNDLE 0 1",
       {{"0", MediaKind::Data, false, {"a=sctp-port:5000"}, {}},
        {"1", MediaKind::Audio, true,
         {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=recvonly", "a=rtpmap:111 opus/48000/2",
          "a=fmtp:111 minptime=10;useinbandfec=1;usedtx=1", "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
          "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid", "a=rtcp-mux", "a=rtcp-rsize", "a=setup:passive"},
         {"transport-wide-cc", "a=rtpmap:63", "G722", "a=simulcast"}}}},
      {"video_simulcast.sdp", "a=group:BUNDLE 0 1 2",
       {{"1", MediaKind::Audio, true, {"a=recvonly"}, {}},
        {"2", MediaKind::Video, true,
         {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000", "a=rtcp-fb:96 nack pli", "a=rtcp-fb:96 ccm fir",
          "a=rtcp-fb:96 goog-remb", "a=rid:q recv", "a=rid:h recv", "a=rid:f recv", "a=simulcast:recv q;h;f",
          "a=extmap:10 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id", "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid"},
         {"H264", "VP9", "AV1", "rtx", "ssrc-audio-level", "transport-wide-cc"}}}},
      {"after_unpublish.sdp", "a=group:BUNDLE 0 1 2",
       {{"1", MediaKind::Audio, false, {"a=inactive"}, {"a=recvonly"}},
        {"2", MediaKind::Video, true, {"a=recvonly", "a=simulcast:recv q;h;f"}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto offer = parseSdp(fixture(c.file));
    ASSERT_TRUE(offer) << offer.error();
    const auto answer = writePublisherAnswer(offer.value(), local());
    EXPECT_TRUE(has(answer.sdp, c.bundle));
    EXPECT_TRUE(has(answer.sdp, "a=ice-lite"));
    EXPECT_EQ(answer.sdp.find("extmap-allow-mixed"), std::string::npos);
    for (const auto& e : c.media) {
      const std::string m = section(answer.sdp, e.mid);
      ASSERT_FALSE(m.empty()) << e.mid;
      for (const auto& line : {std::string("a=ice-ufrag:srvUfrag"), std::string("a=fingerprint:sha-256 AA:BB"),
                               std::string("a=candidate:1 1 udp 2130706431 127.0.0.1 7882 typ host generation 0")})
        EXPECT_TRUE(has(m, line)) << e.mid << " lacks " << line;
      for (const auto& line : e.mustHave) EXPECT_TRUE(has(m, line)) << e.mid << " lacks " << line << "\n" << m;
      for (const auto& text : e.mustNotHave) EXPECT_EQ(m.find(text), std::string::npos) << e.mid << " has " << text;
      const auto found = std::find_if(answer.media.begin(), answer.media.end(), [&](auto& o) { return o.mid == e.mid; });
      ASSERT_NE(found, answer.media.end());
      EXPECT_EQ(found->kind, e.kind);
      EXPECT_EQ(found->sending, e.sending) << e.mid;
      EXPECT_TRUE(found->accepted);
    }
    // The answer is itself a description we (and the browser) can read.
    const auto reread = parseSdp(answer.sdp);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->media.size(), offer->media.size());
  }
}

TEST(Sdp, OfferedTracksCarryTheClientsIdsAndLayers) {
  const auto offer = parseSdp(fixture("video_simulcast.sdp"));
  ASSERT_TRUE(offer);
  const auto answer = writePublisherAnswer(offer.value(), local());
  ASSERT_EQ(answer.media.size(), 3u);
  const auto& audio = answer.media[1];
  EXPECT_EQ(audio.trackId, "12268877-1d33-4247-8ec0-2f295e366818");
  EXPECT_EQ(audio.ssrcs, std::vector<std::uint32_t>{2099818844u});
  const auto& video = answer.media[2];
  EXPECT_EQ(video.trackId, "8edb6f6f-37ed-46f0-8d1b-a331d0cf2611");
  EXPECT_EQ(video.rids, (std::vector<std::string>{"q", "h", "f"}));
  EXPECT_TRUE(video.ssrcs.empty());
}

TEST(Sdp, MediaWithoutOpusOrVp8IsRejectedNotDropped) {
  std::string offer = fixture("audio.sdp");
  // Only G.722 offered for audio.
  const auto from = offer.find("m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126");
  ASSERT_NE(from, std::string::npos);
  offer.replace(from, std::string("m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126").size(), "m=audio 9 UDP/TLS/RTP/SAVPF 9");
  const auto opus = offer.find("a=rtpmap:111 opus/48000/2");
  offer.replace(opus, std::string("a=rtpmap:111 opus/48000/2").size(), "a=rtpmap:111 speex/16000");
  const auto parsed = parseSdp(offer);
  ASSERT_TRUE(parsed);
  const auto answer = writePublisherAnswer(parsed.value(), local());
  EXPECT_TRUE(has(answer.sdp, "a=group:BUNDLE 0"));
  const std::string m = section(answer.sdp, "1");
  EXPECT_EQ(m.rfind("m=audio 0 ", 0), 0u) << m;
  EXPECT_FALSE(answer.media[1].accepted);
  EXPECT_FALSE(answer.media[1].sending);
}

TEST(Sdp, SubscriberOfferDescribesEachSenderAndKeepsRemovedOnesInactive) {
  const std::vector<SubscriberSection> sections = {
      {"1", MediaKind::Audio, "PA_a", "TR_audio", 1111, "PA_a", true},
      {"2", MediaKind::Video, "PA_a", "TR_video", 2222, "PA_a", false},
      {"3", MediaKind::Video, "PA_b", "TR_cam", 3333, "PA_b", true},
  };
  const std::string sdp = writeSubscriberOffer(sections, local());
  EXPECT_TRUE(has(sdp, "a=group:BUNDLE 0 1 3"));
  const std::string data = section(sdp, "0");
  EXPECT_EQ(data.rfind("m=application 9 UDP/DTLS/SCTP webrtc-datachannel", 0), 0u);
  EXPECT_TRUE(has(data, "a=sctp-port:5000"));
  EXPECT_TRUE(has(data, "a=setup:actpass"));
  const std::string audio = section(sdp, "1");
  EXPECT_TRUE(has(audio, "a=msid:PA_a|TR_audio TR_audio"));
  EXPECT_TRUE(has(audio, "a=sendonly"));
  EXPECT_TRUE(has(audio, "a=setup:actpass"));
  EXPECT_TRUE(has(audio, "a=ssrc:1111 cname:PA_a"));
  EXPECT_TRUE(has(audio, "m=audio 9 UDP/TLS/RTP/SAVPF 111"));
  const std::string removed = section(sdp, "2");
  EXPECT_EQ(removed.rfind("m=video 0 ", 0), 0u);
  EXPECT_TRUE(has(removed, "a=inactive"));
  EXPECT_EQ(removed.find("a=ssrc"), std::string::npos);
  const std::string video = section(sdp, "3");
  EXPECT_TRUE(has(video, "m=video 9 UDP/TLS/RTP/SAVPF 96"));
  EXPECT_TRUE(has(video, "a=msid:PA_b|TR_cam TR_cam"));
  const auto parsed = parseSdp(sdp);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->media.size(), 4u);
  EXPECT_EQ(parsed->media[3].ssrcs, std::vector<std::uint32_t>{3333});
}

TEST(Sdp, HostileDescriptionsAreRefused) {
  const std::string head = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
  std::string manyMedia = head;
  for (int i = 0; i < 200; ++i) manyMedia += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:" + std::to_string(i) + "\r\n";
  std::string manySsrcs = head + "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
  for (int i = 0; i < 40; ++i) manySsrcs += "a=ssrc:" + std::to_string(i) + " cname:x\r\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"no version line", "o=- 1 1 IN IP4 0.0.0.0\r\n"},
      {"not SDP at all", "GET / HTTP/1.1\r\nHost: x\r\n"},
      {"huge", head + std::string(300 * 1024, 'a')},
      {"overlong line", head + "a=" + std::string(10000, 'x') + "\r\n"},
      {"too many m-lines", manyMedia},
      {"too many ssrcs", manySsrcs},
      {"m-line without protocol", head + "m=audio 9\r\n"},
      {"port out of range", head + "m=audio 99999 UDP/TLS/RTP/SAVPF 111\r\n"},
      {"rtpmap payload type out of range", head + "m=audio 9 RTP/SAVPF 111\r\na=rtpmap:300 opus/48000/2\r\n"},
      {"rtpmap without encoding", head + "m=audio 9 RTP/SAVPF 111\r\na=rtpmap:111\r\n"},
      {"extmap id zero", head + "m=audio 9 RTP/SAVPF 111\r\na=extmap:0 urn:x\r\n"},
      {"extmap id too big", head + "m=audio 9 RTP/SAVPF 111\r\na=extmap:4096 urn:x\r\n"},
      {"ssrc not a number", head + "m=audio 9 RTP/SAVPF 111\r\na=ssrc:abc cname:x\r\n"},
      {"ssrc beyond 32 bits", head + "m=audio 9 RTP/SAVPF 111\r\na=ssrc:4294967296 cname:x\r\n"},
      {"line without '='", head + "garbage\r\n"},
  };
  for (const auto& [what, text] : cases) EXPECT_FALSE(parseSdp(text)) << what;
}
