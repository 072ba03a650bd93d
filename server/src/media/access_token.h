#pragma once
// Access tokens of the media server: JWT signed with HMAC-SHA256 by an API key's secret, the
// form a LiveKit deployment takes too. The school server mints them for whoever enters a class
// and the media server checks them on every join.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/clock.h"

namespace norvanta::server {

// What a token lets its holder do in its room.
struct MediaGrant {
  std::string room;
  bool roomJoin = false;
  bool canPublish = true;
  bool canSubscribe = true;
  bool canPublishData = true;
  // Empty: any source. Otherwise "camera", "microphone", "screen_share", "screen_share_audio".
  std::vector<std::string> canPublishSources;
  bool hidden = false;
};

struct MediaIdentity {
  std::string identity;  // the token's `sub`
  std::string name;
  std::string metadata;
  MediaGrant grant;
};

// API keys and their secrets; tokens name their key in `iss`.
using MediaApiKeys = std::map<std::string, std::string>;

// Allowance for clocks that differ a little between the minting and the checking machine.
inline constexpr Millis kTokenLeeway = 60'000;

// A signed token for `who`, valid from `now` for `lifetime`.
std::string mintAccessToken(const std::string& apiKey, const std::string& secret, const MediaIdentity& who, Millis now,
                            Millis lifetime);

// The identity a token carries, or why it is refused (a short text for the 401 body).
std::variant<MediaIdentity, std::string> checkAccessToken(const MediaApiKeys& keys, const std::string& token, Millis now);

}  // namespace norvanta::server
