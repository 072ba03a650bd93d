/*
 * Accepts exactly the two named secrets, and values of 1 to 512 bytes; an empty value is refused.
 */
#include "rules/secret_rules.h"

namespace norvanta::host {

bool isKnownSecretName(std::string_view name) {
  return name == kSessionTokenSecret || name == kDeviceKeySecret;
}

bool isAcceptableSecretValue(std::string_view value) {
  return !value.empty() && value.size() <= kSecretMaxBytes;
}

}  // namespace norvanta::host
