#pragma once
// Identifiers and secrets from the cryptographic generator.
#include <string>
#include <string_view>

#include "util/clock.h"

namespace norvanta::server {

// 32 random bytes, Base64url without padding (session tokens, tickets).
std::string newSecretToken();
// SHA-256 as lower-case hex: how tokens, tickets and device keys are stored.
std::string sha256Hex(std::string_view data);
// A time-ordered UUID (version 7) for `at`.
std::string newUuidV7(Millis at);
// A name-based UUID (version 8 layout over SHA-256 of `name`): the same name, the same id.
std::string stableUuid(std::string_view name);
// "s-" and 32 lower-case hex digits: a request id the server makes when the client sent none.
std::string newRequestId();

}  // namespace norvanta::server
