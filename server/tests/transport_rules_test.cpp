/*
 * Tests the HTTP transport helpers one by one: request-id and device-key shapes, bearer tokens,
 * cookie parsing and writing, CORS headers for an allow-list of origins, and the nesting check
 * that runs before any JSON parse.
 */
#include "http/request_json.h"
#include "http/transport_rules.h"

#include <gtest/gtest.h>

using namespace norvanta::server;

TEST(TransportRules, RequestIds) {
  // Ids from 8 to 128 characters of ASCII letters, digits and the marks shown are accepted;
  // "short" has 5 characters and 129 is one too many.
  for (const std::string& ok : {std::string("w-0123456789abcdef0123456789abcdef"), std::string("abcdefgh"),
                               std::string("a.b_c:d-E"), std::string(128, 'x')}) {
    EXPECT_TRUE(isValidRequestId(ok)) << ok;
  }
  for (const std::string& bad : {std::string(), std::string("short"), std::string("has space here"),
                                std::string("semi;colon!"), std::string("ünïcode-id"), std::string(129, 'x')}) {
    EXPECT_FALSE(isValidRequestId(bad)) << bad;
  }
}

TEST(TransportRules, BearerTokens) {
  EXPECT_EQ(bearerTokenOf("Bearer abc"), "abc");
  // The scheme is matched without case, and spaces around the token are dropped.
  EXPECT_EQ(bearerTokenOf("bearer   abc  "), "abc");
  EXPECT_EQ(bearerTokenOf("Basic abc"), std::nullopt);
  EXPECT_EQ(bearerTokenOf("Bearer "), std::nullopt);
  // A token with a space inside is refused rather than cut short.
  EXPECT_EQ(bearerTokenOf("Bearer a b"), std::nullopt);
  EXPECT_EQ(bearerTokenOf(""), std::nullopt);
}

TEST(TransportRules, Cookies) {
  // The first of a repeated name wins, quotes around a value are removed, and a part with an empty
  // name or no '=' is dropped, leaving three cookies.
  const auto cookies = parseCookies("a=1; norvanta_session=tok; b=\"q\"; a=2; =x; junk");
  EXPECT_EQ(cookies.at("a"), "1");
  EXPECT_EQ(cookies.at("norvanta_session"), "tok");
  EXPECT_EQ(cookies.at("b"), "q");
  EXPECT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookieHeader("n", "v", 60), "n=v; Path=/; Max-Age=60; HttpOnly; SameSite=Lax");
}

TEST(TransportRules, DeviceKeys) {
  EXPECT_TRUE(isValidDeviceKey("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde"));
  EXPECT_FALSE(isValidDeviceKey("short"));
  // Standard Base64's '+', '/' and '=' are refused; only the URL-safe alphabet passes.
  EXPECT_FALSE(isValidDeviceKey("AbCdEfGhIjKlMnOp+/=="));
}

TEST(TransportRules, CorsOnlyForKnownOrigins) {
  CorsPolicy cors{{"norvanta-app://localhost", "http://127.0.0.1:58081"}};
  EXPECT_TRUE(cors.headersFor("https://evil.example", true).empty());
  EXPECT_TRUE(cors.headersFor("", false).empty());
  const auto simple = cors.headersFor("norvanta-app://localhost", false);
  EXPECT_EQ(simple.at("Access-Control-Allow-Origin"), "norvanta-app://localhost");
  // Methods and allowed headers are only sent for a preflight.
  EXPECT_FALSE(simple.contains("Access-Control-Allow-Methods"));
  const auto preflight = cors.headersFor("norvanta-app://localhost", true);
  EXPECT_NE(preflight.at("Access-Control-Allow-Headers").find("X-Norvanta-Device"), std::string::npos);
}

TEST(TransportRules, JsonNestingIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  const std::vector<Case> cases = {
      {R"({"a":[1,{"b":[]}]})", 4, true},
      {R"({"a":[1,{"b":[]}]})", 3, false},
      {R"({"a":"[[[[[[[[","b":"{{{{{{"})", 1, true},
      {R"({"a":"\"[[[[","b":[]})", 2, true},   // an escaped quote does not end the string
      {R"({"a":"\\","b":[[[]]]})", 3, false},  // an escaped backslash does
      {std::string(100000, '['), 64, false},  // not JSON, still refused before any parse
      {std::string(64, '[') + std::string(64, ']'), 64, true},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonNestsWithin(c.text, c.limit), c.within) << c.text.substr(0, 40);

  // 65 levels is one past the 64 accepted above, so the body is refused and never parsed.
  const auto deep = parseRequestJson(std::string(65, '[') + std::string(65, ']'));
  EXPECT_TRUE(deep.tooDeep);
  EXPECT_TRUE(deep.value.is_discarded());
  const auto fine = parseRequestJson(R"({"query":"{ a }"})");
  EXPECT_FALSE(fine.tooDeep);
  EXPECT_EQ(fine.value["query"], "{ a }");
}
