#pragma once
// The content security policy of every HTML document, and the per-response nonce.
#include <array>
#include <string>
#include <string_view>

namespace norvanta::web {

// Placeholders in the built HTML that each response replaces with its fresh nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__NORVANTA_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__NORVANTA_SCRIPT_NONCE__";

// Deployment hosts named by the content security policy.
struct PolicyHosts {
  std::string_view ipcOrigin = "http://ipc.localhost";
  std::string_view localSchool = "127.0.0.1:58081";
  std::array<std::string_view, 2> apiHosts = {"api.norvanta.vn", "api-old.norvanta.vn"};
  std::string_view localMedia = "ws://localhost:7880";
  std::string_view mediaHosts = "*.media.norvanta.vn";
  std::array<std::string_view, 2> videoScriptHosts = {"https://www.youtube.com", "https://s.ytimg.com"};
  std::string_view videoEmbedHost = "https://www.youtube-nocookie.com";
  std::string_view analyticsTagHost = "https://www.googletagmanager.com";
  std::array<std::string_view, 2> analyticsHosts = {"https://*.google-analytics.com",
                                                    "https://*.analytics.google.com"};
  std::string_view objectStorage = "https://*.storage.norvanta.vn";
};

// A fresh nonce: 16 bytes from the cryptographic generator, Base64.
std::string newNonce();

std::string contentSecurityPolicy(std::string_view nonce, const PolicyHosts& hosts = {});

// Replaces the nonce placeholders with `nonce` and writes the policy as the first element of
// <head> (the host's content scheme cannot carry response headers).
std::string prepareHtmlDocument(std::string_view html, std::string_view nonce,
                                std::string_view policy);

}  // namespace norvanta::web
