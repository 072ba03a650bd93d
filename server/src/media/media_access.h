#pragma once
// How the school hands out media connections: the media server's address and access tokens
// minted with the school's API key. By default the school server is its own media server; the
// same tokens work with an external LiveKit deployment when `url` names it and the key and
// secret are that deployment's. Safe to use from the request workers.
#include <functional>
#include <optional>
#include <string>

#include "media/access_token.h"

namespace norvanta::server {

struct MediaSettings {
  std::string apiKey = "norvanta-school";
  // Empty: a random secret made at start (only this server's own media server checks it).
  std::string apiSecret;
  // Empty: the school server's own media server on its HTTP address.
  std::string url;
  // Lifetime of a minted token.
  Millis tokenLifetime = 6LL * 3600 * 1000;
};

// A connection to hand to the client.
struct MediaConnection {
  std::string url;
  std::string token;
  std::string identity;
  std::string room;
};

// The settings with a secret: a random one made now when none was given.
MediaSettings withSecret(MediaSettings settings);

class MediaAccess {
 public:
  // `settings` has its secret (withSecret). `ownUrl`: where the built-in media server answers (used when the settings name none).
  // `present`: the token metadata of a session of `identity` in `room`, when the media server is
  // this one (an external one is not asked).
  MediaAccess(MediaSettings settings, std::string ownUrl,
              std::function<std::optional<std::string>(const std::string& room, const std::string& identity)> present);

  // The keys the built-in media server accepts.
  MediaApiKeys keys() const { return {{settings_.apiKey, settings_.apiSecret}}; }
  bool external() const { return !settings_.url.empty(); }
  MediaConnection connect(const MediaIdentity& who, Millis now) const;
  std::optional<std::string> presentMetadata(const std::string& room, const std::string& identity) const;

 private:
  MediaSettings settings_;
  std::string ownUrl_;
  std::function<std::optional<std::string>(const std::string&, const std::string&)> present_;
};

}  // namespace norvanta::server
