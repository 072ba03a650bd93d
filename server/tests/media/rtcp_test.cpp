// RTCP: what the server writes reads back the same, and compound packets from browsers are walked
// without trusting their lengths.
#include <gtest/gtest.h>

#include "media/plane/rtcp.h"

using namespace norvanta::server::media;

TEST(Rtcp, WrittenPacketsReadBack) {
  Bytes compound = writeReceiverReport(1, {{.ssrc = 9, .fractionLost = 64, .cumulativeLost = -3, .highestSequence = 70000,
                                            .jitter = 12, .lastSr = 0xAABBCCDD, .delaySinceSr = 65536}});
  for (const Bytes& more : {writePli(1, 9), writeFir(1, 9, 4), writeRemb(1, 3'000'000, {9, 10}),
                            writeNack(1, 9, {100, 101, 116, 117, 200}),
                            writeSenderReport(9, ntpFromUnixMs(1000), 4800, 10, 1000)})
    compound.insert(compound.end(), more.begin(), more.end());
  const auto parsed = parseRtcp(compound);
  ASSERT_EQ(parsed.size(), 6u);
  using T = RtcpFeedback::Type;
  EXPECT_EQ(parsed[0].type, T::ReceiverReport);
  ASSERT_EQ(parsed[0].reports.size(), 1u);
  EXPECT_EQ(parsed[0].reports[0].fractionLost, 64);
  EXPECT_EQ(parsed[0].reports[0].cumulativeLost, -3);
  EXPECT_EQ(parsed[0].reports[0].lastSr, 0xAABBCCDDu);
  EXPECT_EQ(parsed[1].type, T::Pli);
  EXPECT_EQ(parsed[1].mediaSsrc, 9u);
  EXPECT_EQ(parsed[2].type, T::Fir);
  EXPECT_EQ(parsed[2].mediaSsrc, 9u);
  EXPECT_EQ(parsed[3].type, T::Remb);
  // The mantissa keeps 18 bits: 3 Mbit/s is exact to within one step.
  EXPECT_NEAR(static_cast<double>(parsed[3].bitrate), 3e6, 16.0);
  EXPECT_EQ(parsed[3].targets, (std::vector<std::uint32_t>{9, 10}));
  EXPECT_EQ(parsed[4].type, T::Nack);
  EXPECT_EQ(parsed[4].lostSequences, (std::vector<std::uint16_t>{100, 101, 116, 117, 200}));
  EXPECT_EQ(parsed[5].type, T::SenderReport);
  EXPECT_EQ(parsed[5].rtpTimestamp, 4800u);
  EXPECT_EQ(parsed[5].ntp >> 32, 2208988801u);
}

TEST(Rtcp, BadLengthsEndTheWalkWithoutReadingPastTheEnd) {
  Bytes pli = writePli(1, 9);
  Bytes overlong = pli;
  overlong[3] = 40;  // claims 164 bytes
  EXPECT_TRUE(parseRtcp(overlong).empty());
  Bytes good_then_bad = pli;
  good_then_bad.insert(good_then_bad.end(), {0x80, 201, 0x00, 0x09, 0, 0, 0, 1});
  EXPECT_EQ(parseRtcp(good_then_bad).size(), 1u);
  // A receiver report whose count promises more blocks than its length holds.
  Bytes rr = writeReceiverReport(1, {});
  rr[0] = 0x80 | 5;
  const auto parsed = parseRtcp(rr);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_TRUE(parsed[0].reports.empty());
}
