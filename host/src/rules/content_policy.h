#pragma once
// The content security policy of every HTML document, and the per-response nonce.
#include <string>
#include <string_view>

#include "rules/app_config.h"

namespace norvanta::host {

// A fresh nonce: 16 bytes from the cryptographic generator, Base64.
std::string newNonce();

std::string contentSecurityPolicy(std::string_view nonce, const config::PolicyHosts& hosts = {});

// Replaces the nonce placeholders with `nonce` and writes the policy as the first element of
// <head> (the content scheme cannot carry response headers).
std::string prepareHtmlDocument(std::string_view html, std::string_view nonce,
                                std::string_view policy);

}  // namespace norvanta::host
