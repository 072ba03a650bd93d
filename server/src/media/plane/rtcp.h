#pragma once
// RTCP as the forwarder uses it: reading compound packets (SR, RR, PLI, FIR, NACK, REMB) and
// writing the ones the server sends (PLI, FIR, RR with LSR/DLSR, SR, REMB).
#include <cstdint>
#include <vector>

#include "media/plane/stun.h"

namespace norvanta::server::media {

struct ReportBlock {
  std::uint32_t ssrc = 0;
  std::uint8_t fractionLost = 0;
  std::int32_t cumulativeLost = 0;
  std::uint32_t highestSequence = 0;
  std::uint32_t jitter = 0;
  std::uint32_t lastSr = 0;       // middle 32 bits of the NTP time of the last SR
  std::uint32_t delaySinceSr = 0;  // 1/65536 s
};

struct RtcpFeedback {
  enum class Type { SenderReport, ReceiverReport, Pli, Fir, Nack, Remb } type = Type::ReceiverReport;
  std::uint32_t senderSsrc = 0;
  std::uint32_t mediaSsrc = 0;
  std::vector<std::uint16_t> lostSequences;  // NACK
  std::vector<ReportBlock> reports;          // SR, RR
  std::uint64_t ntp = 0;                     // SR
  std::uint32_t rtpTimestamp = 0;            // SR
  std::uint64_t bitrate = 0;                 // REMB
  std::vector<std::uint32_t> targets;        // FIR, REMB media SSRCs
};

// Every packet of a compound RTCP datagram that the server acts on; unknown ones are skipped,
// malformed lengths end the walk.
std::vector<RtcpFeedback> parseRtcp(ByteView compound);

Bytes writePli(std::uint32_t senderSsrc, std::uint32_t mediaSsrc);
Bytes writeFir(std::uint32_t senderSsrc, std::uint32_t mediaSsrc, std::uint8_t sequence);
Bytes writeReceiverReport(std::uint32_t senderSsrc, const std::vector<ReportBlock>& blocks);
Bytes writeSenderReport(std::uint32_t ssrc, std::uint64_t ntp, std::uint32_t rtpTimestamp, std::uint32_t packets,
                        std::uint32_t octets);
Bytes writeRemb(std::uint32_t senderSsrc, std::uint64_t bitsPerSecond, const std::vector<std::uint32_t>& ssrcs);
Bytes writeNack(std::uint32_t senderSsrc, std::uint32_t mediaSsrc, const std::vector<std::uint16_t>& lost);

// The NTP time (64-bit fixed point) for Unix milliseconds.
std::uint64_t ntpFromUnixMs(std::int64_t ms);

}  // namespace norvanta::server::media
