#pragma once
// RTP packets as the forwarder sees them: the fixed header, header extensions (one- and two-byte
// forms), the VP8 payload descriptor, and the per-subscriber rewriting that turns a publisher's
// stream (one simulcast layer at a time) into one continuous outgoing stream.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "media/plane/stun.h"

namespace norvanta::server::media {

struct RtpHeader {
  bool marker = false;
  std::uint8_t payloadType = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::size_t headerSize = 0;   // fixed header, CSRCs and extensions
  std::size_t payloadSize = 0;  // without padding
  std::size_t extensionOffset = 0, extensionSize = 0;  // extension data, after its 4-byte header
  std::uint16_t extensionProfile = 0;
};

// RTP or RTCP with rtcp-mux: RTCP packet types 192..223 in the second byte.
bool looksLikeRtcp(ByteView packet);
std::optional<RtpHeader> parseRtp(ByteView packet);
// The value of extension `id`, or nothing.
std::optional<ByteView> rtpExtension(ByteView packet, const RtpHeader& header, int id);

struct Vp8Descriptor {
  bool startOfPartition = false;
  int partition = 0;
  bool hasPictureId = false;
  bool longPictureId = false;
  std::uint16_t pictureId = 0;
  bool hasTl0 = false;
  std::uint8_t tl0PicIdx = 0;
  bool hasTid = false, hasKeyIdx = false;
  std::uint8_t tid = 0, keyIdx = 0;
  std::size_t size = 0;  // descriptor bytes before the VP8 payload
  bool keyframe = false;  // start of a keyframe (first packet of partition 0, P bit clear)
  std::size_t pictureIdAt = 0, tl0At = 0, tidKeyAt = 0;  // offsets inside the payload
};
std::optional<Vp8Descriptor> parseVp8(ByteView payload);

enum class Codec { Opus, Vp8 };

// Rewrites one publisher track for one subscriber: SSRC and payload type replaced, extensions
// removed, sequence numbers and timestamps continuous across layer switches, and for VP8 the
// picture id, TL0PICIDX and KEYIDX continuous too. A switch to another layer happens only at a
// keyframe of that layer; until then the current layer keeps flowing.
class RtpRewriter {
 public:
  RtpRewriter(std::uint32_t ssrc, std::uint8_t payloadType, Codec codec);

  void setTargetLayer(int layer) { target_ = layer; }
  int targetLayer() const { return target_; }
  int currentLayer() const { return current_; }
  // Forwarding resumes at the next keyframe (or, for audio, the next packet) of the target layer,
  // continuing the outgoing counters: after a pause the stream restarts cleanly.
  void resync() { current_ = -1; }
  // True while the target is not what is flowing: a keyframe of the target layer is needed.
  bool waitingForKeyframe() const { return current_ != target_; }

  // The outgoing packet for `packet` (plain RTP from layer `layer`), or nothing when it is not
  // forwarded (another layer, before a keyframe, padding only, malformed).
  std::optional<Bytes> rewrite(ByteView packet, const RtpHeader& header, int layer, std::int64_t nowMs);

  std::uint32_t ssrc() const { return ssrc_; }
  std::uint32_t lastTimestamp() const { return lastTs_; }
  std::int64_t lastSentMs() const { return lastMs_; }
  std::uint32_t packetsSent() const { return packets_; }
  std::uint32_t octetsSent() const { return octets_; }

 private:
  std::uint32_t ssrc_;
  std::uint8_t payloadType_;
  Codec codec_;
  int target_ = 0;
  int current_ = -1;
  bool started_ = false;
  std::uint16_t seqOffset_ = 0, lastSeq_ = 0, highestIn_ = 0, switchSeq_ = 0;
  std::uint32_t tsOffset_ = 0, lastTs_ = 0;
  std::int64_t lastMs_ = 0;
  std::uint16_t picOffset_ = 0, lastPic_ = 0;
  std::uint8_t tl0Offset_ = 0, lastTl0_ = 0, keyIdxOffset_ = 0, lastKeyIdx_ = 0;
  bool vp8Started_ = false;
  std::uint32_t packets_ = 0, octets_ = 0;
};

}  // namespace norvanta::server::media
