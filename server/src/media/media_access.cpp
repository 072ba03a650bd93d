#include "media/media_access.h"

#include "util/random_ids.h"

namespace norvanta::server {

MediaAccess::MediaAccess(MediaSettings settings, std::string ownUrl,
                         std::function<std::optional<std::string>(const std::string&, const std::string&)> present)
    : settings_(std::move(settings)), ownUrl_(std::move(ownUrl)), present_(std::move(present)) {}

MediaSettings withSecret(MediaSettings settings) {
  if (settings.apiSecret.empty()) settings.apiSecret = newSecretToken();
  return settings;
}

MediaConnection MediaAccess::connect(const MediaIdentity& who, Millis now) const {
  return {external() ? settings_.url : ownUrl_,
          mintAccessToken(settings_.apiKey, settings_.apiSecret, who, now, settings_.tokenLifetime), who.identity,
          who.grant.room};
}

std::optional<std::string> MediaAccess::presentMetadata(const std::string& room, const std::string& identity) const {
  if (external() || !present_) return std::nullopt;
  return present_(room, identity);
}

}  // namespace norvanta::server
