// Data channels between two SCTP associations wired back to back (no DTLS in between): the
// offering side opens "_reliable" and "_lossy", the other acknowledges, and messages cross both
// ways whole, with the channel's reliability, up to the size limit.
#include <gtest/gtest.h>

#include <deque>

#include "media/plane/sctp_association.h"

using namespace norvanta::server::media;

namespace {
struct Wire {
  std::deque<std::pair<int, Bytes>> inFlight;  // destination side, packet
  std::vector<std::pair<std::string, bool>> received[2];
  std::unique_ptr<SctpAssociation> side[2];

  Wire() {
    for (int i = 0; i < 2; ++i) {
      SctpAssociation::Events e;
      e.output = [this, i](ByteView p) { inFlight.emplace_back(1 - i, Bytes(p.begin(), p.end())); };
      e.message = [this, i](std::string_view m, bool reliable) { received[i].emplace_back(std::string(m), reliable); };
      // Side 0 plays the server that offered (odd streams, opens its channels); side 1 the browser.
      side[i] = std::make_unique<SctpAssociation>(std::move(e), i == 1, i == 0);
    }
  }
  void pump() {
    for (int n = 0; n < 10000 && !inFlight.empty(); ++n) {
      auto [to, packet] = std::move(inFlight.front());
      inFlight.pop_front();
      side[to]->input(packet);
    }
  }
};
}  // namespace

TEST(Sctp, OfferingSideOpensItsChannelsAndMessagesCrossBothWays) {
  Wire w;
  w.side[0]->start();
  w.side[1]->start();
  w.pump();
  ASSERT_TRUE(w.side[0]->established());
  ASSERT_TRUE(w.side[1]->established());
  EXPECT_EQ(w.side[1]->channels(), (std::vector<std::string>{"_reliable", "_lossy"}));

  ASSERT_TRUE(w.side[0]->send("to the browser", true));
  ASSERT_TRUE(w.side[0]->send("lossy one", false));
  ASSERT_TRUE(w.side[1]->send("to the server", true));
  ASSERT_TRUE(w.side[1]->send("", true));
  const std::string big(200 * 1024, 'x');
  ASSERT_TRUE(w.side[0]->send(big, true));
  w.pump();
  ASSERT_EQ(w.received[1].size(), 3u);
  EXPECT_EQ(w.received[1][0], std::make_pair(std::string("to the browser"), true));
  EXPECT_EQ(w.received[1][1], std::make_pair(std::string("lossy one"), false));
  EXPECT_EQ(w.received[1][2].first.size(), big.size());
  ASSERT_EQ(w.received[0].size(), 2u);
  EXPECT_EQ(w.received[0][0].first, "to the server");
  EXPECT_EQ(w.received[0][1].first, "");

  EXPECT_FALSE(w.side[0]->send(std::string(SctpAssociation::kMaxMessage + 1, 'y'), true));
}

TEST(Sctp, GarbageAndSendsBeforeTheAssociationDoNothing) {
  Wire w;
  EXPECT_FALSE(w.side[0]->send("too early", true));
  for (const Bytes& junk : {Bytes{}, Bytes{1, 2, 3}, Bytes(12, 0), Bytes(1200, 0xAB)}) w.side[0]->input(junk);
  w.side[0]->start();
  w.side[1]->start();
  w.pump();
  EXPECT_TRUE(w.side[0]->established());
  EXPECT_TRUE(w.received[0].empty());
}
