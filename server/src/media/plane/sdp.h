#pragma once
// SDP as the media server reads and writes it: the parts of a browser's offer or answer it needs
// (ICE credentials, fingerprint, setup, per m-line mid, direction, codecs, header extensions,
// msid, rids, SSRCs), the answer to a publisher's offer and the offer to a subscriber. Only Opus
// and VP8 are accepted; everything is BUNDLEd on one ICE-lite transport with rtcp-mux.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/plane/media_plane.h"

namespace norvanta::server::media {

struct SdpCodec {
  int payloadType = 0;
  std::string name;  // as written: "opus", "VP8"
  int clockRate = 0;
  int channels = 0;
  std::string fmtp;
  std::vector<std::string> feedback;  // rtcp-fb values
};

struct SdpMediaSection {
  std::string kind;  // audio, video, application
  int port = 0;
  std::string protocol;
  std::vector<std::string> formats;
  std::string mid;
  std::string direction = "sendrecv";
  std::vector<SdpCodec> codecs;
  std::vector<std::pair<int, std::string>> extensions;  // id, URI
  std::vector<std::string> sendRids;
  std::string streamId, trackId;  // a=msid
  std::vector<std::uint32_t> ssrcs;
  std::string iceUfrag, icePwd, fingerprint, setup;
  int sctpPort = 0;
  int maxMessageSize = 0;

  int extensionId(std::string_view uri) const;  // 0 when absent
  const SdpCodec* codec(std::string_view name) const;  // case-insensitive
};

struct SdpDescription {
  std::string iceUfrag, icePwd, fingerprint, setup;  // the first found (session or media level)
  std::vector<SdpMediaSection> media;
};

// Refuses descriptions that are too large or malformed rather than guessing.
PlaneResult<SdpDescription> parseSdp(std::string_view text);

// What the server puts in every description of one transport.
struct LocalTransportSdp {
  std::string iceUfrag, icePwd, fingerprint;
  std::vector<std::string> candidates;
  std::uint64_t sessionId = 0;
  std::uint64_t version = 1;
};

// Header extensions the server accepts from publishers.
inline constexpr std::string_view kExtAudioLevel = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
inline constexpr std::string_view kExtMid = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr std::string_view kExtRid = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
inline constexpr std::string_view kExtRepairedRid = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";
inline constexpr std::string_view kExtAbsSendTime = "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time";

// Payload types the server sends with (one per codec across every m-line).
inline constexpr int kOpusPayloadType = 111;
inline constexpr int kVp8PayloadType = 96;

// The answer to a publisher's offer, and what each m-line carries.
PublisherAnswer writePublisherAnswer(const SdpDescription& offer, const LocalTransportSdp& local);

// One m-line of a subscriber offer.
struct SubscriberSection {
  std::string mid;
  MediaKind kind = MediaKind::Audio;
  std::string participantSid, trackSid;
  std::uint32_t ssrc = 0;
  std::string cname;
  bool active = true;  // false: unsubscribed, the m-line stays (inactive, port 0)
};
// The data channels' m-line comes first (mid "0") when `withData`.
inline constexpr std::string_view kSubscriberDataMid = "0";
std::string writeSubscriberOffer(const std::vector<SubscriberSection>& sections, const LocalTransportSdp& local,
                                 bool withData = true);

}  // namespace norvanta::server::media
