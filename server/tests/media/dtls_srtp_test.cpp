// DTLS-SRTP between two in-memory endpoints: the handshake, the fingerprint check, retransmission
// after a lost flight, and SRTP/SRTCP with the exported keys in both directions.
#include <gtest/gtest.h>

#include <thread>

#include "media/plane/dtls.h"
#include "media/plane/srtp_session.h"

using namespace norvanta::server::media;

namespace {
struct Pair {
  std::shared_ptr<DtlsCertificate> serverCert = DtlsCertificate::generate();
  std::shared_ptr<DtlsCertificate> clientCert = DtlsCertificate::generate();
  std::unique_ptr<DtlsEndpoint> server, client;
  std::size_t largest = 0;

  explicit Pair(std::string clientFingerprintSeenByServer = "", std::string serverFingerprintSeenByClient = "") {
    if (clientFingerprintSeenByServer.empty()) clientFingerprintSeenByServer = clientCert->fingerprint();
    if (serverFingerprintSeenByClient.empty()) serverFingerprintSeenByClient = serverCert->fingerprint();
    server = std::make_unique<DtlsEndpoint>(serverCert, DtlsRole::Server, clientFingerprintSeenByServer);
    client = std::make_unique<DtlsEndpoint>(clientCert, DtlsRole::Client, serverFingerprintSeenByClient);
  }

  // Moves datagrams both ways until nothing is left to send.
  void pump(bool dropFirstClientFlight = false) {
    server->start();
    client->start();
    for (int round = 0; round < 20; ++round) {
      auto fromClient = client->takeOutgoing();
      auto fromServer = server->takeOutgoing();
      if (fromClient.empty() && fromServer.empty()) return;
      if (dropFirstClientFlight) {
        fromClient.clear();
        dropFirstClientFlight = false;
      }
      for (auto& d : fromClient) {
        largest = std::max(largest, d.size());
        server->receive(d);
      }
      for (auto& d : fromServer) {
        largest = std::max(largest, d.size());
        client->receive(d);
      }
    }
  }
};

Bytes rtpPacket(std::uint16_t seq, std::uint32_t ssrc) {
  Bytes p = {0x80, 0x60, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 0, 0x10, 0,
             static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16), static_cast<std::uint8_t>(ssrc >> 8),
             static_cast<std::uint8_t>(ssrc)};
  for (int i = 0; i < 100; ++i) p.push_back(static_cast<std::uint8_t>(i));
  return p;
}
}  // namespace

TEST(DtlsSrtp, HandshakeAgreesOnKeysAndSrtpFlowsBothWays) {
  Pair pair;
  pair.pump();
  ASSERT_EQ(pair.server->state(), DtlsState::Connected) << pair.server->failure();
  ASSERT_EQ(pair.client->state(), DtlsState::Connected) << pair.client->failure();
  EXPECT_LE(pair.largest, 1200u);  // every datagram within the MTU
  const auto& s = *pair.server->keying();
  const auto& c = *pair.client->keying();
  EXPECT_EQ(s.profile, SrtpKeying::Profile::AeadAes128Gcm);
  EXPECT_EQ(s.clientKeySalt, c.clientKeySalt);
  EXPECT_EQ(s.serverKeySalt, c.serverKeySalt);
  EXPECT_NE(s.clientKeySalt, s.serverKeySalt);
  EXPECT_EQ(s.clientKeySalt.size(), 16u + 12u);

  auto serverSrtp = SrtpSession::create(s, true);
  auto clientSrtp = SrtpSession::create(c, false);
  ASSERT_TRUE(serverSrtp && clientSrtp);
  const Bytes plain = rtpPacket(1000, 0x1234);
  Bytes wire = plain;
  ASSERT_TRUE(clientSrtp->protectRtp(wire));
  EXPECT_NE(wire, plain);
  Bytes replay = wire;
  Bytes tampered = wire;
  tampered[40] ^= 1;
  ASSERT_TRUE(serverSrtp->unprotectRtp(wire));
  EXPECT_EQ(wire, plain);
  EXPECT_FALSE(serverSrtp->unprotectRtp(replay));
  EXPECT_FALSE(serverSrtp->unprotectRtp(tampered));

  // The other direction, and RTCP; a retransmission of the same sequence may be protected again.
  Bytes rtcp = {0x81, 206, 0x00, 0x02, 0, 0, 0, 1, 0, 0, 0x12, 0x34};
  Bytes rtcpWire = rtcp;
  ASSERT_TRUE(serverSrtp->protectRtcp(rtcpWire));
  ASSERT_TRUE(clientSrtp->unprotectRtcp(rtcpWire));
  EXPECT_EQ(rtcpWire, rtcp);
  Bytes down = plain, again = plain;
  ASSERT_TRUE(serverSrtp->protectRtp(down));
  ASSERT_TRUE(serverSrtp->protectRtp(again));
  ASSERT_TRUE(clientSrtp->unprotectRtp(down));
  EXPECT_EQ(down, plain);
}

TEST(DtlsSrtp, ApplicationDataCrossesTheAssociation) {
  Pair pair;
  pair.pump();
  ASSERT_EQ(pair.client->state(), DtlsState::Connected);
  const Bytes message = {1, 2, 3, 4, 5};
  ASSERT_TRUE(pair.client->send(message));
  for (auto& d : pair.client->takeOutgoing()) pair.server->receive(d);
  const auto got = pair.server->takeApplicationData();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], message);
}

TEST(DtlsSrtp, WrongFingerprintIsRefusedOnEitherSide) {
  struct Case {
    const char* what;
    bool serverSeesWrong;
  };
  for (const Case c : {Case{"server checks the client", true}, Case{"client checks the server", false}}) {
    Pair pair = c.serverSeesWrong ? Pair(DtlsCertificate::generate()->fingerprint(), "")
                                  : Pair("", DtlsCertificate::generate()->fingerprint());
    pair.pump();
    const auto& checker = c.serverSeesWrong ? *pair.server : *pair.client;
    EXPECT_EQ(checker.state(), DtlsState::Failed) << c.what;
    EXPECT_FALSE(checker.keying()) << c.what;
    EXPECT_FALSE(pair.server->state() == DtlsState::Connected && pair.client->state() == DtlsState::Connected) << c.what;
  }
}

TEST(DtlsSrtp, LostFlightIsRetransmittedOnTheTimer) {
  Pair pair;
  pair.pump(/*dropFirstClientFlight=*/true);
  ASSERT_EQ(pair.server->state(), DtlsState::Handshaking);
  const auto wait = pair.client->timeout();
  ASSERT_TRUE(wait);
  std::this_thread::sleep_for(*wait + std::chrono::milliseconds(20));
  ASSERT_EQ(pair.client->timeout(), std::chrono::milliseconds(0));
  pair.client->onTimeout();
  pair.pump();
  EXPECT_EQ(pair.server->state(), DtlsState::Connected);
  EXPECT_EQ(pair.client->state(), DtlsState::Connected);
}

TEST(DtlsSrtp, GarbageDuringTheHandshakeDoesNotBreakIt) {
  Pair pair;
  pair.server->start();
  pair.client->start();
  const std::vector<Bytes> garbage = {{22}, {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, Bytes(1200, 23), Bytes(3, 0x17)};
  for (const auto& g : garbage) pair.server->receive(g);
  EXPECT_EQ(pair.server->state(), DtlsState::Handshaking);
  pair.pump();
  EXPECT_EQ(pair.server->state(), DtlsState::Connected);
}
