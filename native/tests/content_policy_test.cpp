/*
 * Checks the Content-Security-Policy text, the nonces and the HTML rewrite that puts both into a
 * page. A small parser splits the policy into directives, so the tests compare sources per
 * directive rather than one exact string. The HTML tests check that every nonce placeholder is
 * replaced, where the meta tag lands with and without a head element, and how the policy is
 * escaped inside the attribute.
 */
#include "web/content_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace norvanta::web;

namespace {

// Parts are split on ';'; the first word is the directive name and the rest are its sources. A
// directive with no sources never enters the map, because only push_back creates the entry, so the
// size check counts only directives that have sources.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream all(policy);
  std::string part;
  while (std::getline(all, part, ';')) {
    std::stringstream words(part);
    std::string name, word;
    words >> name;
    while (words >> word) out[name].push_back(word);
  }
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST(ContentPolicy, EveryDirectiveWithTheNonceOnScriptsAndStyles) {
  const auto d = directives(contentSecurityPolicy("abc123"));
  // Eight directives: default, script, style, frame, connect, img, media and font.
  EXPECT_EQ(d.size(), 8u);
  EXPECT_EQ(d.at("default-src"), std::vector<std::string>{"'self'"});
  EXPECT_TRUE(has(d.at("script-src"), "'self'"));
  EXPECT_TRUE(has(d.at("script-src"), "'wasm-unsafe-eval'"));
  EXPECT_TRUE(has(d.at("script-src"), "'nonce-abc123'"));
  // Scripts get the nonce but never 'unsafe-inline'; styles carry both.
  EXPECT_FALSE(has(d.at("script-src"), "'unsafe-inline'"));
  EXPECT_TRUE(has(d.at("style-src"), "'nonce-abc123'"));
  EXPECT_TRUE(has(d.at("style-src"), "'unsafe-inline'"));
  EXPECT_TRUE(has(d.at("frame-src"), "https:"));
  for (const char* source : {"'self'", "ipc:", "http://127.0.0.1:58081", "ws://127.0.0.1:58081", "ws://localhost:7880"}) {
    EXPECT_TRUE(has(d.at("connect-src"), source)) << source;
  }
  for (const char* source : {"'self'", "data:", "blob:", "http://127.0.0.1:58081"}) {
    EXPECT_TRUE(has(d.at("img-src"), source)) << source;
  }
  EXPECT_EQ(d.at("media-src"), (std::vector<std::string>{"'self'", "blob:", "mediastream:", "https:"}));
  EXPECT_EQ(d.at("font-src"), (std::vector<std::string>{"'self'", "data:"}));
}

TEST(ContentPolicy, NoncesAreFreshAndBase64) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto nonce = newNonce();
    EXPECT_EQ(nonce.size(), 24u);
    // Only the base64 alphabet and its padding may appear, and all 100 draws must differ.
    EXPECT_EQ(nonce.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ContentPolicy, HtmlGetsThePolicyFirstInHeadAndEveryPlaceholderReplaced) {
  const std::string html =
      "<!doctype html><html><HEAD lang=\"vi\"><title>x</title>"
      "<style nonce=\"__NORVANTA_STYLE_NONCE__\"></style>"
      "<script nonce=\"__NORVANTA_SCRIPT_NONCE__\" src=\"/a.js\"></script>"
      "<link nonce=\"__NORVANTA_SCRIPT_NONCE__\"></head><body></body></html>";
  const auto out = prepareHtmlDocument(html, "N0nce", "default-src 'self'; script-src 'nonce-N0nce'");
  EXPECT_EQ(out.find("__NORVANTA_"), std::string::npos);
  EXPECT_NE(out.find("<style nonce=\"N0nce\">"), std::string::npos);
  EXPECT_NE(out.find("<script nonce=\"N0nce\""), std::string::npos);
  // The opening tag is found in its original upper case with its attribute, so the rewrite
  // recognises HEAD and leaves the tag as written.
  const auto head = out.find("<HEAD lang=\"vi\">");
  const auto meta = out.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src 'nonce-N0nce'\">");
  // The meta tag must follow the head's opening tag with nothing in between.
  EXPECT_EQ(meta, head + std::string("<HEAD lang=\"vi\">").size());
}

TEST(ContentPolicy, DocumentWithoutHeadKeepsItsDoctypeFirst) {
  const auto out = prepareHtmlDocument("<!DOCTYPE html><p>x</p>", "n", "a \"b\" <c>");
  // Quotes and angle brackets in the policy become &quot;, &lt; and &gt;, and with no head the tag
  // goes right after the doctype.
  EXPECT_EQ(out, "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;c&gt;\"><p>x</p>");
  // "<header>" is not a head tag.
  const auto withHeader = prepareHtmlDocument("<header></header>", "n", "p");
  // With no head and no doctype, the tag comes first in the output.
  EXPECT_EQ(withHeader.find("<meta"), 0u);
}
