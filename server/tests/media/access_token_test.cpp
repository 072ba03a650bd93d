#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "media/access_token.h"

namespace norvanta::server {
namespace {

constexpr Millis kNow = 1'797'000'000'000;  // December 2026
const MediaApiKeys kKeys = {{"school-key", "a-secret-of-the-school-server-32b"}};

MediaIdentity teacher() {
  MediaIdentity who;
  who.identity = "acc-teacher";
  who.name = "Cô Lan";
  who.grant.room = "lesson-1";
  who.grant.roomJoin = true;
  who.grant.canPublishSources = {"camera", "microphone"};
  return who;
}

std::string mint(const MediaIdentity& who, Millis at = kNow, const std::string& secret = kKeys.at("school-key"),
                 const std::string& key = "school-key") {
  return mintAccessToken(key, secret, who, at, 6 * 3600 * 1000);
}

std::string base64Url(const std::string& text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out.substr(0, out.find('\0'));
}

// The same claims under another header, signature dropped: what an attacker choosing `alg` sends.
std::string withHeader(const std::string& token, const nlohmann::json& header) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  return base64Url(header.dump()) + token.substr(first, second - first) + ".";
}

TEST(AccessToken, MintedTokenChecksOutWithItsGrants) {
  const auto checked = checkAccessToken(kKeys, mint(teacher()), kNow + 1000);
  ASSERT_TRUE(std::holds_alternative<MediaIdentity>(checked)) << std::get<std::string>(checked);
  const auto& who = std::get<MediaIdentity>(checked);
  EXPECT_EQ(who.identity, "acc-teacher");
  EXPECT_EQ(who.name, "Cô Lan");
  EXPECT_EQ(who.grant.room, "lesson-1");
  EXPECT_TRUE(who.grant.canPublish);
  EXPECT_TRUE(who.grant.canSubscribe);
  EXPECT_FALSE(who.grant.hidden);
  EXPECT_EQ(who.grant.canPublishSources, (std::vector<std::string>{"camera", "microphone"}));
}

TEST(AccessToken, RefusedTokens) {
  auto noJoin = teacher();
  noJoin.grant.roomJoin = false;
  auto noRoom = teacher();
  noRoom.grant.room.clear();
  auto noIdentity = teacher();
  noIdentity.identity.clear();
  const std::string good = mint(teacher());
  std::string tampered = good;
  tampered[good.find('.') + 5] = tampered[good.find('.') + 5] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string token;
    Millis at;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"bad signature", mint(teacher(), kNow, "another-secret"), kNow, "signature"},
      {"claims changed after signing", tampered, kNow, ""},
      {"unknown key", mint(teacher(), kNow, kKeys.at("school-key"), "other-key"), kNow, "unknown API key"},
      {"expired beyond the leeway", mint(teacher()), kNow + 6 * 3600 * 1000 + kTokenLeeway + 1000, "expired"},
      {"not yet valid beyond the leeway", mint(teacher(), kNow + kTokenLeeway + 5000), kNow, "not yet valid"},
      {"alg none", withHeader(good, {{"alg", "none"}, {"typ", "JWT"}}), kNow, "algorithm"},
      {"alg HS512", withHeader(good, {{"alg", "HS512"}}), kNow, "algorithm"},
      {"no roomJoin", mint(noJoin), kNow, "roomJoin"},
      {"no room", mint(noRoom), kNow, "no room"},
      {"no identity", mint(noIdentity), kNow, "identity"},
      {"not a JWT", "abc.def", kNow, "not a JWT"},
      {"garbage parts", "!!.??.**", kNow, "malformed"},
  };
  for (const auto& c : cases) {
    const auto checked = checkAccessToken(kKeys, c.token, c.at);
    ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << c.name;
    EXPECT_NE(std::get<std::string>(checked).find(c.reason), std::string::npos) << c.name << ": " << std::get<std::string>(checked);
  }
}

TEST(AccessToken, ClocksMayDifferByTheLeeway) {
  EXPECT_TRUE(std::holds_alternative<MediaIdentity>(checkAccessToken(kKeys, mint(teacher(), kNow + 30'000), kNow)));
  EXPECT_TRUE(std::holds_alternative<MediaIdentity>(
      checkAccessToken(kKeys, mint(teacher()), kNow + 6 * 3600 * 1000 + 30'000)));
}

TEST(AccessToken, ATokenWithoutExpiryIsRefused) {
  // Signed correctly, but with no `exp`: a token that never ends is not accepted.
  const std::string secret = kKeys.at("school-key");
  const std::string input = base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." +
                            base64Url(R"({"iss":"school-key","sub":"x","video":{"roomJoin":true,"room":"r"}})");
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  crypto_auth_hmacsha256_final(&state, mac);
  const auto checked =
      checkAccessToken(kKeys, input + "." + base64Url(std::string(reinterpret_cast<char*>(mac), sizeof mac)), kNow);
  ASSERT_TRUE(std::holds_alternative<std::string>(checked));
  EXPECT_EQ(std::get<std::string>(checked), "invalid token: no expiry");
}

}  // namespace
}  // namespace norvanta::server
