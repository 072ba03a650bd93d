// RTCP reading and writing.
#include "media/plane/rtcp.h"

#include "media/plane/wire_bytes.h"

namespace norvanta::server::media {

namespace {
using wire::get16;
using wire::get32;
using wire::put16;
using wire::put32;
void header(Bytes& o, std::uint8_t count, std::uint8_t type) {
  o.push_back(static_cast<std::uint8_t>(0x80 | (count & 0x1F)));
  o.push_back(type);
  put16(o, 0);
}
Bytes& finish(Bytes& o) {
  const auto words = static_cast<std::uint16_t>(o.size() / 4 - 1);
  o[2] = static_cast<std::uint8_t>(words >> 8);
  o[3] = static_cast<std::uint8_t>(words);
  return o;
}
std::vector<ReportBlock> blocks(ByteView p, std::size_t at, std::size_t count, std::size_t end) {
  std::vector<ReportBlock> out;
  for (std::size_t i = 0; i < count && at + 24 <= end; ++i, at += 24) {
    ReportBlock b;
    b.ssrc = get32(p, at);
    b.fractionLost = p[at + 4];
    std::int32_t lost = static_cast<std::int32_t>(get32(p, at + 4) & 0xFFFFFF);
    if (lost & 0x800000) lost -= 0x1000000;
    b.cumulativeLost = lost;
    b.highestSequence = get32(p, at + 8);
    b.jitter = get32(p, at + 12);
    b.lastSr = get32(p, at + 16);
    b.delaySinceSr = get32(p, at + 20);
    out.push_back(b);
  }
  return out;
}
}  // namespace

std::uint64_t ntpFromUnixMs(std::int64_t ms) {
  const std::uint64_t seconds = static_cast<std::uint64_t>(ms / 1000) + 2208988800ULL;
  const std::uint64_t fraction = (static_cast<std::uint64_t>(ms % 1000) << 32) / 1000;
  return seconds << 32 | fraction;
}

std::vector<RtcpFeedback> parseRtcp(ByteView p) {
  std::vector<RtcpFeedback> out;
  std::size_t at = 0;
  while (at + 8 <= p.size() && out.size() < 64) {
    if ((p[at] >> 6) != 2) break;
    const std::uint8_t count = p[at] & 0x1F;
    const std::uint8_t type = p[at + 1];
    const std::size_t length = (static_cast<std::size_t>(get16(p, at + 2)) + 1) * 4;
    if (at + length > p.size()) break;
    const std::size_t end = at + length;
    RtcpFeedback f;
    f.senderSsrc = get32(p, at + 4);
    bool keep = true;
    if (type == 200 && length >= 28) {
      f.type = RtcpFeedback::Type::SenderReport;
      f.ntp = static_cast<std::uint64_t>(get32(p, at + 8)) << 32 | get32(p, at + 12);
      f.rtpTimestamp = get32(p, at + 16);
      f.reports = blocks(p, at + 28, count, end);
    } else if (type == 201) {
      f.type = RtcpFeedback::Type::ReceiverReport;
      f.reports = blocks(p, at + 8, count, end);
    } else if (type == 205 && count == 1 && length >= 12) {
      f.type = RtcpFeedback::Type::Nack;
      f.mediaSsrc = get32(p, at + 8);
      for (std::size_t i = at + 12; i + 4 <= end && f.lostSequences.size() < 1024; i += 4) {
        const std::uint16_t pid = get16(p, i);
        const std::uint16_t blp = get16(p, i + 2);
        f.lostSequences.push_back(pid);
        for (int bit = 0; bit < 16; ++bit)
          if (blp & (1u << bit)) f.lostSequences.push_back(static_cast<std::uint16_t>(pid + bit + 1));
      }
    } else if (type == 206 && count == 1 && length >= 12) {
      f.type = RtcpFeedback::Type::Pli;
      f.mediaSsrc = get32(p, at + 8);
    } else if (type == 206 && count == 4 && length >= 12) {
      f.type = RtcpFeedback::Type::Fir;
      for (std::size_t i = at + 12; i + 8 <= end; i += 8) f.targets.push_back(get32(p, i));
      if (!f.targets.empty()) f.mediaSsrc = f.targets.front();
    } else if (type == 206 && count == 15 && length >= 24 && get32(p, at + 12) == 0x52454D42) {
      f.type = RtcpFeedback::Type::Remb;
      const std::uint8_t n = p[at + 16];
      const std::uint8_t exp = p[at + 17] >> 2;
      const std::uint64_t mantissa = (static_cast<std::uint64_t>(p[at + 17] & 0x03) << 16) | get16(p, at + 18);
      f.bitrate = exp < 46 ? mantissa << exp : ~std::uint64_t{0};
      for (std::size_t i = 0; i < n && at + 20 + 4 * i + 4 <= end; ++i) f.targets.push_back(get32(p, at + 20 + 4 * i));
    } else {
      keep = false;
    }
    if (keep) out.push_back(std::move(f));
    at = end;
  }
  return out;
}

Bytes writePli(std::uint32_t sender, std::uint32_t media) {
  Bytes o;
  header(o, 1, 206);
  put32(o, sender);
  put32(o, media);
  return finish(o);
}

Bytes writeFir(std::uint32_t sender, std::uint32_t media, std::uint8_t sequence) {
  Bytes o;
  header(o, 4, 206);
  put32(o, sender);
  put32(o, 0);
  put32(o, media);
  o.push_back(sequence);
  o.push_back(0);
  o.push_back(0);
  o.push_back(0);
  return finish(o);
}

Bytes writeReceiverReport(std::uint32_t sender, const std::vector<ReportBlock>& list) {
  Bytes o;
  header(o, static_cast<std::uint8_t>(std::min<std::size_t>(list.size(), 31)), 201);
  put32(o, sender);
  for (std::size_t i = 0; i < list.size() && i < 31; ++i) {
    const auto& b = list[i];
    put32(o, b.ssrc);
    put32(o, static_cast<std::uint32_t>(b.fractionLost) << 24 | (static_cast<std::uint32_t>(b.cumulativeLost) & 0xFFFFFF));
    put32(o, b.highestSequence);
    put32(o, b.jitter);
    put32(o, b.lastSr);
    put32(o, b.delaySinceSr);
  }
  return finish(o);
}

Bytes writeSenderReport(std::uint32_t ssrc, std::uint64_t ntp, std::uint32_t rtpTimestamp, std::uint32_t packets,
                        std::uint32_t octets) {
  Bytes o;
  header(o, 0, 200);
  put32(o, ssrc);
  put32(o, static_cast<std::uint32_t>(ntp >> 32));
  put32(o, static_cast<std::uint32_t>(ntp));
  put32(o, rtpTimestamp);
  put32(o, packets);
  put32(o, octets);
  return finish(o);
}

Bytes writeRemb(std::uint32_t sender, std::uint64_t bps, const std::vector<std::uint32_t>& ssrcs) {
  Bytes o;
  header(o, 15, 206);
  put32(o, sender);
  put32(o, 0);
  put32(o, 0x52454D42);
  std::uint8_t exp = 0;
  while ((bps >> exp) > 0x3FFFF) ++exp;
  const auto mantissa = static_cast<std::uint32_t>(bps >> exp);
  o.push_back(static_cast<std::uint8_t>(ssrcs.size()));
  o.push_back(static_cast<std::uint8_t>(exp << 2 | (mantissa >> 16)));
  put16(o, static_cast<std::uint16_t>(mantissa));
  for (auto s : ssrcs) put32(o, s);
  return finish(o);
}

Bytes writeNack(std::uint32_t sender, std::uint32_t media, const std::vector<std::uint16_t>& lost) {
  Bytes o;
  header(o, 1, 205);
  put32(o, sender);
  put32(o, media);
  std::size_t i = 0;
  while (i < lost.size()) {
    const std::uint16_t pid = lost[i++];
    std::uint16_t blp = 0;
    while (i < lost.size()) {
      const auto d = static_cast<std::uint16_t>(lost[i] - pid);
      if (d == 0 || d > 16) break;
      blp = static_cast<std::uint16_t>(blp | (1u << (d - 1)));
      ++i;
    }
    put16(o, pid);
    put16(o, blp);
  }
  return finish(o);
}

}  // namespace norvanta::server::media
