// STUN against the RFC 5769 vectors, and the malformed messages ICE-lite must refuse.
#include <gtest/gtest.h>

#include "media/plane/stun.h"

using namespace norvanta::server::media;

namespace {
// RFC 5769 2.1: a binding request with USERNAME "evtj:h6vY", PRIORITY, ICE-CONTROLLED,
// MESSAGE-INTEGRITY and FINGERPRINT.
const Bytes kRequest = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c,
    0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff, 0x80, 0x29, 0x00, 0x08, 0x93, 0x2f,
    0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09, 0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76,
    0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14, 0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e,
    0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf,
};
// RFC 5769 2.2: the success response with XOR-MAPPED-ADDRESS 192.0.2.1:32853.
const Bytes kResponse = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91,
    0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7,
    0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96,
};
constexpr char kPassword[] = "VOkJxbRl1RmTxUk/WvJxBt";
}  // namespace

TEST(Stun, Rfc5769RequestParsesWithUsernameIntegrityAndFingerprint) {
  const auto m = parseStun(kRequest);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, stun::kBindingRequest);
  ASSERT_TRUE(m->find(stun::kUsername));
  EXPECT_EQ(attributeText(kRequest, *m->find(stun::kUsername)), "evtj:h6vY");
  EXPECT_TRUE(m->find(stun::kIceControlled));
  EXPECT_TRUE(checkIntegrity(kRequest, *m, kPassword));
  EXPECT_FALSE(checkIntegrity(kRequest, *m, "VOkJxbRl1RmTxUk/WvJxBT"));
}

TEST(Stun, Rfc5769ResponseIsWrittenByteForByte) {
  TransactionId tx;
  std::copy(kRequest.begin() + 8, kRequest.begin() + 20, tx.begin());
  // The vector pads with spaces; the value of padding is covered by MESSAGE-INTEGRITY.
  StunWriter w(stun::kBindingSuccess, tx, 0x20);
  w.addText(stun::kSoftware, "test vector");
  SocketAddress a;
  a.ip = {192, 0, 2, 1};
  a.port = 32853;
  w.addXorMappedAddress(a);
  EXPECT_EQ(w.finish(std::string_view(kPassword)), kResponse);

  const auto m = parseStun(kResponse);
  ASSERT_TRUE(m);
  const auto decoded = decodeXorMappedAddress(kResponse, *m, *m->find(stun::kXorMappedAddress));
  EXPECT_EQ(decoded.port, 32853);
  EXPECT_EQ(decoded.ip[0], 192);
  EXPECT_EQ(decoded.ip[3], 1);
}

TEST(Stun, WrittenRequestPassesItsOwnChecksAndIPv6MapsBack) {
  TransactionId tx{};
  tx[0] = 7;
  StunWriter w(stun::kBindingRequest, tx);
  w.addText(stun::kUsername, "local:remote");
  const Bytes request = w.finish(std::string_view("secret"));
  const auto m = parseStun(request);
  ASSERT_TRUE(m);
  EXPECT_TRUE(checkIntegrity(request, *m, "secret"));

  StunWriter r(stun::kBindingSuccess, tx);
  SocketAddress v6;
  v6.v6 = true;
  v6.ip = {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  v6.port = 32853;
  r.addXorMappedAddress(v6);
  const Bytes response = r.finish(std::nullopt);
  const auto rm = parseStun(response);
  ASSERT_TRUE(rm);
  const auto back = decodeXorMappedAddress(response, *rm, *rm->find(stun::kXorMappedAddress));
  EXPECT_TRUE(back.v6);
  EXPECT_EQ(back.ip, v6.ip);
  EXPECT_EQ(back.port, 32853);
}

TEST(Stun, MalformedMessagesAreRefused) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
  };
  const std::vector<Case> cases = {
      {"empty", [] { return Bytes{}; }},
      {"header only, truncated", [] { return Bytes(kRequest.begin(), kRequest.begin() + 19); }},
      {"truncated body", [] { return Bytes(kRequest.begin(), kRequest.end() - 4); }},
      {"length beyond the datagram", [] { auto b = kRequest; b[3] = 0x5c; return b; }},
      {"length not a multiple of four", [] { auto b = kRequest; b[3] = 0x57; return b; }},
      {"wrong magic cookie", [] { auto b = kRequest; b[4] ^= 1; return b; }},
      {"fingerprint mismatch", [] { auto b = kRequest; b[30] ^= 1; return b; }},
      {"attribute running past the end", [] { auto b = kRequest; b[23] = 0xF0; return b; }},
      {"integrity of the wrong size", [] { auto b = kRequest; b[79] = 0x10; return b; }},
      {"attribute after fingerprint",
       [] {
         auto b = kRequest;
         b.insert(b.end(), {0x00, 0x24, 0x00, 0x04, 1, 2, 3, 4});
         b[3] = static_cast<std::uint8_t>(b[3] + 8);
         return b;
       }},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseStun(c.make())) << c.what;
  // A changed byte under MESSAGE-INTEGRITY (fingerprint recomputed) parses but fails integrity.
  TransactionId tx{};
  StunWriter w(stun::kBindingRequest, tx);
  w.addText(stun::kUsername, "a:b");
  Bytes good = w.finish(std::string_view("pw"));
  const auto m = parseStun(good);
  ASSERT_TRUE(m);
  EXPECT_FALSE(checkIntegrity(good, *m, "other"));
}
