/*
 * Builds the per-response security nonce, the policy string that names it, and the HTML with both
 * filled in. The same nonce must be passed to contentSecurityPolicy and prepareHtmlDocument, or
 * the tags carrying the nonce will not match the policy. prepareHtmlDocument swaps the two
 * placeholders for the nonce and inserts the policy as a meta tag, after the <head> tag when one
 * exists and otherwise at the start or after a doctype.
 */
#include "web/content_policy.h"

#include "text/unicode_text.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace norvanta::web {

std::string newNonce() {
  // sodium_init may be called on every request: it answers 1 when the library is already set up
  // and −1 only on failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // The encoded length includes the terminating NUL: 16 bytes give 24 Base64 characters (padded
  // with "==") plus 1.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // This cuts the string at the NUL that sodium_bin2base64 wrote, leaving the 24 characters.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string contentSecurityPolicy(std::string_view nonce, const PolicyHosts& h) {
  // This is the CSP nonce source form. It is added to script-src and style-src only.
  const std::string n = "'nonce-" + std::string(nonce) + "'";
  std::string p;
  // Each call appends "name source source…" and separates directives with "; ".
  auto directive = [&p](std::string_view name, std::initializer_list<std::string_view> parts) {
    if (!p.empty()) p += "; ";
    p += name;
    for (auto part : parts) {
      p += ' ';
      p += part;
    }
  };
  const std::string local = std::string(h.localSchool);
  // Each API host is allowed over both https and wss.
  const std::string http0 = "https://" + std::string(h.apiHosts[0]);
  const std::string http1 = "https://" + std::string(h.apiHosts[1]);
  const std::string ws0 = "wss://" + std::string(h.apiHosts[0]);
  const std::string ws1 = "wss://" + std::string(h.apiHosts[1]);
  const std::string mediaHttps = "https://" + std::string(h.mediaHosts);
  const std::string mediaWss = "wss://" + std::string(h.mediaHosts);

  directive("default-src", {"'self'"});
  directive("script-src", {"'self'", "'wasm-unsafe-eval'", h.videoScriptHosts[0],
                           h.videoScriptHosts[1], h.analyticsTagHost, n});
  directive("frame-src", {h.videoEmbedHost, "https:"});
  directive("connect-src",
            {"'self'", "ipc:", h.ipcOrigin, "http://" + local, "ws://" + local, http0, ws0, http1,
             ws1, h.localMedia, mediaHttps, mediaWss, h.analyticsHosts[0], h.analyticsHosts[1],
             h.objectStorage});
  directive("img-src", {"'self'", "data:", "blob:", "http://" + local, http0, http1,
                        h.analyticsHosts[0], h.analyticsHosts[1], h.objectStorage});
  directive("media-src", {"'self'", "blob:", "mediastream:", "https:"});
  directive("style-src", {"'self'", "'unsafe-inline'", n});
  directive("font-src", {"'self'", "data:"});
  return p;
}

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty search string would match at the same position forever.
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The policy's single-quoted keywords pass unchanged because the attribute is double-quoted; only
// characters that could end the attribute or a tag are escaped.
std::string escapeAttribute(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Position just after the opening <head> tag, or npos.
size_t afterHeadTag(const std::string& html) {
  // The lowercased copy has the same length, so positions found in it are positions in html.
  const std::string lower = text::asciiLower(html);
  for (size_t at = lower.find("<head"); at != std::string::npos; at = lower.find("<head", at + 5)) {
    // The character after "<head" must be '>' or whitespace, so "<header" is skipped. At the end
    // of the text '\0' matches neither.
    const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      // The tag's own '>' is found, so a <head> with attributes is handled too.
      const size_t close = lower.find('>', at);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string prepareHtmlDocument(std::string_view html, std::string_view nonce,
                                std::string_view policy) {
  std::string out(html);
  replaceAll(out, kStyleNoncePlaceholder, nonce);
  replaceAll(out, kScriptNoncePlaceholder, nonce);
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           escapeAttribute(policy) + "\">";
  const size_t at = afterHeadTag(out);
  if (at == std::string::npos) {
    // No <head>: the parser opens one for a leading <meta>; keep a doctype in front of it.
    size_t start = 0;
    // A doctype ends at its first '>' and the meta goes right after it. If that '>' is missing,
    // the meta goes at the very end.
    if (out.size() >= 9 && (out.compare(0, 9, "<!doctype") == 0 || out.compare(0, 9, "<!DOCTYPE") == 0)) {
      const size_t close = out.find('>');
      start = close == std::string::npos ? out.size() : close + 1;
    }
    // With no doctype, start stays 0 and the meta becomes the first thing in the document.
    out.insert(start, meta);
  } else {
    out.insert(at, meta);
  }
  return out;
}

}  // namespace norvanta::web
