// RTP parsing and the per-subscriber rewriting.
#include "media/plane/rtp.h"

#include "media/plane/wire_bytes.h"

namespace norvanta::server::media {

namespace {
using wire::get16;
using wire::get32;
// a is newer than b in 16-bit sequence space.
bool seqNewer(std::uint16_t a, std::uint16_t b) { return a != b && static_cast<std::uint16_t>(a - b) < 0x8000; }
}  // namespace

bool looksLikeRtcp(ByteView p) { return p.size() >= 8 && (p[0] >> 6) == 2 && p[1] >= 192 && p[1] <= 223; }

std::optional<RtpHeader> parseRtp(ByteView p) {
  if (p.size() < 12 || (p[0] >> 6) != 2) return std::nullopt;
  RtpHeader h;
  const bool padding = p[0] & 0x20;
  const bool extension = p[0] & 0x10;
  const std::size_t csrcs = p[0] & 0x0F;
  h.marker = p[1] & 0x80;
  h.payloadType = p[1] & 0x7F;
  h.sequence = get16(p, 2);
  h.timestamp = get32(p, 4);
  h.ssrc = get32(p, 8);
  std::size_t at = 12 + 4 * csrcs;
  if (at > p.size()) return std::nullopt;
  if (extension) {
    if (at + 4 > p.size()) return std::nullopt;
    h.extensionProfile = get16(p, at);
    const std::size_t words = get16(p, at + 2);
    h.extensionOffset = at + 4;
    h.extensionSize = words * 4;
    at += 4 + words * 4;
    if (at > p.size()) return std::nullopt;
  }
  h.headerSize = at;
  std::size_t pad = 0;
  if (padding) {
    pad = p.back();
    if (pad == 0 || at + pad > p.size()) return std::nullopt;
  }
  h.payloadSize = p.size() - at - pad;
  return h;
}

std::optional<ByteView> rtpExtension(ByteView p, const RtpHeader& h, int id) {
  if (h.extensionSize == 0 || id <= 0) return std::nullopt;
  const ByteView ext = p.subspan(h.extensionOffset, h.extensionSize);
  std::size_t at = 0;
  if (h.extensionProfile == 0xBEDE) {
    while (at < ext.size()) {
      const std::uint8_t b = ext[at];
      if (b == 0) {
        ++at;
        continue;
      }
      const int eid = b >> 4;
      const std::size_t len = (b & 0x0F) + 1;
      if (eid == 15) break;
      if (at + 1 + len > ext.size()) break;
      if (eid == id) return ext.subspan(at + 1, len);
      at += 1 + len;
    }
  } else if ((h.extensionProfile & 0xFFF0) == 0x1000) {
    while (at + 1 < ext.size()) {
      const std::uint8_t eid = ext[at];
      if (eid == 0) {
        ++at;
        continue;
      }
      const std::size_t len = ext[at + 1];
      if (at + 2 + len > ext.size()) break;
      if (eid == id) return ext.subspan(at + 2, len);
      at += 2 + len;
    }
  }
  return std::nullopt;
}

std::optional<Vp8Descriptor> parseVp8(ByteView p) {
  if (p.empty()) return std::nullopt;
  Vp8Descriptor d;
  const std::uint8_t first = p[0];
  d.startOfPartition = first & 0x10;
  d.partition = first & 0x07;
  std::size_t at = 1;
  if (first & 0x80) {
    if (p.size() < 2) return std::nullopt;
    const std::uint8_t x = p[1];
    at = 2;
    if (x & 0x80) {
      if (at >= p.size()) return std::nullopt;
      d.hasPictureId = true;
      d.pictureIdAt = at;
      if (p[at] & 0x80) {
        if (at + 2 > p.size()) return std::nullopt;
        d.longPictureId = true;
        d.pictureId = static_cast<std::uint16_t>(((p[at] & 0x7F) << 8) | p[at + 1]);
        at += 2;
      } else {
        d.pictureId = p[at] & 0x7F;
        at += 1;
      }
    }
    if (x & 0x40) {
      if (at >= p.size()) return std::nullopt;
      d.hasTl0 = true;
      d.tl0At = at;
      d.tl0PicIdx = p[at++];
    }
    if (x & 0x30) {
      if (at >= p.size()) return std::nullopt;
      d.hasTid = x & 0x20;
      d.hasKeyIdx = x & 0x10;
      d.tidKeyAt = at;
      d.tid = p[at] >> 6;
      d.keyIdx = p[at] & 0x1F;
      ++at;
    }
  }
  d.size = at;
  if (at > p.size()) return std::nullopt;
  d.keyframe = d.startOfPartition && d.partition == 0 && at < p.size() && (p[at] & 0x01) == 0;
  return d;
}

RtpRewriter::RtpRewriter(std::uint32_t ssrc, std::uint8_t payloadType, Codec codec)
    : ssrc_(ssrc), payloadType_(payloadType), codec_(codec) {}

std::optional<Bytes> RtpRewriter::rewrite(ByteView in, const RtpHeader& h, int layer, std::int64_t nowMs) {
  const ByteView payload = in.subspan(h.headerSize, h.payloadSize);
  std::optional<Vp8Descriptor> vp8;
  if (codec_ == Codec::Vp8 && !payload.empty()) {
    vp8 = parseVp8(payload);
    if (!vp8) return std::nullopt;
  }
  if (layer != current_) {
    // Audio and single-layer video start on their first packet; a layer switch (or the first
    // video) waits for a keyframe of the target layer.
    const bool canStart = codec_ == Codec::Opus ? layer == target_ : (layer == target_ && vp8 && vp8->keyframe);
    if (!canStart) return std::nullopt;
    if (!started_) {
      seqOffset_ = 0;
      tsOffset_ = 0;
      lastSeq_ = static_cast<std::uint16_t>(h.sequence - 1);
    } else {
      seqOffset_ = static_cast<std::uint16_t>(lastSeq_ + 1 - h.sequence);
      const std::int64_t elapsed = std::max<std::int64_t>(1, nowMs - lastMs_);
      const std::uint32_t clock = codec_ == Codec::Opus ? 48 : 90;
      tsOffset_ = lastTs_ + static_cast<std::uint32_t>(elapsed * clock) - h.timestamp;
    }
    if (vp8) {
      picOffset_ = vp8Started_ ? static_cast<std::uint16_t>(lastPic_ + 1 - vp8->pictureId) : 0;
      tl0Offset_ = vp8Started_ ? static_cast<std::uint8_t>(lastTl0_ + 1 - vp8->tl0PicIdx) : 0;
      keyIdxOffset_ = vp8Started_ ? static_cast<std::uint8_t>(lastKeyIdx_ + 1 - vp8->keyIdx) : 0;
    }
    current_ = layer;
    started_ = true;
    switchSeq_ = h.sequence;
    highestIn_ = static_cast<std::uint16_t>(h.sequence - 1);
  } else if (seqNewer(switchSeq_, h.sequence)) {
    // Older than the keyframe this layer started with: its place is already taken.
    return std::nullopt;
  }
  if (h.payloadSize == 0) {
    // Padding only (bandwidth probing): never forwarded; later packets close the gap it leaves.
    if (seqNewer(h.sequence, highestIn_)) {
      highestIn_ = h.sequence;
      --seqOffset_;
    }
    return std::nullopt;
  }
  if (seqNewer(h.sequence, highestIn_)) highestIn_ = h.sequence;

  Bytes out(12 + payload.size());
  out[0] = 0x80;
  out[1] = static_cast<std::uint8_t>((h.marker ? 0x80 : 0) | payloadType_);
  const auto seq = static_cast<std::uint16_t>(h.sequence + seqOffset_);
  const std::uint32_t ts = h.timestamp + tsOffset_;
  wire::set16(&out[2], seq);
  wire::set32(&out[4], ts);
  wire::set32(&out[8], ssrc_);
  std::copy(payload.begin(), payload.end(), out.begin() + 12);
  if (vp8) {
    std::uint8_t* body = out.data() + 12;
    if (vp8->hasPictureId) {
      const auto pic = static_cast<std::uint16_t>(vp8->pictureId + picOffset_);
      if (vp8->longPictureId) wire::set16(body + vp8->pictureIdAt, static_cast<std::uint16_t>(0x8000 | (pic & 0x7FFF)));
      else body[vp8->pictureIdAt] = static_cast<std::uint8_t>(pic & 0x7F);
      if (seqNewer(seq, lastSeq_) || !vp8Started_) lastPic_ = vp8->longPictureId ? (pic & 0x7FFF) : (pic & 0x7F);
    }
    if (vp8->hasTl0) {
      const auto tl0 = static_cast<std::uint8_t>(vp8->tl0PicIdx + tl0Offset_);
      body[vp8->tl0At] = tl0;
      if (seqNewer(seq, lastSeq_) || !vp8Started_) lastTl0_ = tl0;
    }
    if (vp8->hasKeyIdx) {
      const auto key = static_cast<std::uint8_t>((vp8->keyIdx + keyIdxOffset_) & 0x1F);
      body[vp8->tidKeyAt] = static_cast<std::uint8_t>((body[vp8->tidKeyAt] & 0xE0) | key);
      if (seqNewer(seq, lastSeq_) || !vp8Started_) lastKeyIdx_ = key;
    }
    vp8Started_ = true;
  }
  if (seqNewer(seq, lastSeq_)) {
    lastSeq_ = seq;
    lastTs_ = ts;
    lastMs_ = nowMs;
  }
  ++packets_;
  octets_ += static_cast<std::uint32_t>(payload.size());
  return out;
}

}  // namespace norvanta::server::media
