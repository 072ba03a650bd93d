// Fuzzes what the media plane reads from the network and from signalling: the first byte picks
// the reader (STUN with its integrity check, SDP with the answer written from it, RTP with header
// extensions and the per-subscriber rewriting over a run of packets, RTCP, the VP8 descriptor, a
// DTLS server endpoint fed datagrams). Under AddressSanitizer and UndefinedBehaviorSanitizer any
// read outside the input or undefined behaviour fails the run; bad input must only be refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/plane/dtls.h"
#include "media/plane/rtcp.h"
#include "media/plane/rtp.h"
#include "media/plane/sdp.h"
#include "media/plane/stun.h"

using namespace norvanta::server::media;

namespace {
// Splits the rest into packets: u16 length then that many bytes (cut short at the end).
template <typename F>
void eachPacket(ByteView rest, F&& f) {
  std::size_t at = 0;
  while (at + 2 <= rest.size()) {
    const std::size_t n = std::min<std::size_t>(rest[at] << 8 | rest[at + 1], rest.size() - at - 2);
    f(rest.subspan(at + 2, n));
    at += 2 + n;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      if (const auto m = parseStun(rest)) {
        (void)checkIntegrity(rest, *m, "password");
        for (const auto& a : m->attributes) {
          (void)attributeText(rest, a);
          if (a.type == stun::kXorMappedAddress) (void)decodeXorMappedAddress(rest, *m, a);
        }
      }
      break;
    case 1: {
      const auto sdp = parseSdp(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
      if (sdp) {
        LocalTransportSdp local;
        local.iceUfrag = "u";
        local.icePwd = "p";
        local.fingerprint = "sha-256 00";
        (void)parseSdp(writePublisherAnswer(sdp.value(), local).sdp);
      }
      break;
    }
    case 2: {
      RtpRewriter video(1, 96, Codec::Vp8), audio(2, 111, Codec::Opus);
      std::int64_t now = 0;
      eachPacket(rest, [&](ByteView p) {
        const auto h = parseRtp(p);
        if (!h) return;
        for (int id = 1; id < 16; ++id) (void)rtpExtension(p, *h, id);
        const int layer = h->ssrc % 3;
        video.setTargetLayer(static_cast<int>(h->timestamp % 3));
        (void)video.rewrite(p, *h, layer, now += 10);
        (void)audio.rewrite(p, *h, 0, now);
      });
      break;
    }
    case 3: (void)parseRtcp(rest); break;
    case 4: (void)parseVp8(rest); break;
    case 5: {
      static const auto certificate = DtlsCertificate::generate();
      DtlsEndpoint endpoint(certificate, DtlsRole::Server, "sha-256 00");
      endpoint.start();
      eachPacket(rest, [&](ByteView p) {
        endpoint.receive(p);
        (void)endpoint.takeOutgoing();
        (void)endpoint.takeApplicationData();
      });
      break;
    }
  }
  return 0;
}
