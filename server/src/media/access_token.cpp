#include "media/access_token.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace norvanta::server {

using nlohmann::json;

namespace {

std::string base64Url(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

std::optional<std::string> fromBase64Url(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string hmacSha256(const std::string& secret, const std::string& message) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
  return mac;
}

std::optional<json> jsonPart(const std::string& part) {
  const auto bytes = fromBase64Url(part);
  if (!bytes) return std::nullopt;
  json value = json::parse(*bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool flag(const json& grant, const char* name, bool fallback) {
  const auto it = grant.find(name);
  return it != grant.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string text(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string mintAccessToken(const std::string& apiKey, const std::string& secret, const MediaIdentity& who, Millis now,
                            Millis lifetime) {
  json video = {{"room", who.grant.room},
                {"roomJoin", who.grant.roomJoin},
                {"canPublish", who.grant.canPublish},
                {"canSubscribe", who.grant.canSubscribe},
                {"canPublishData", who.grant.canPublishData}};
  if (!who.grant.canPublishSources.empty()) video["canPublishSources"] = who.grant.canPublishSources;
  if (who.grant.hidden) video["hidden"] = true;
  json claims = {{"iss", apiKey}, {"sub", who.identity}, {"nbf", now / 1000}, {"exp", (now + lifetime) / 1000},
                 {"video", video}};
  if (!who.name.empty()) claims["name"] = who.name;
  if (!who.metadata.empty()) claims["metadata"] = who.metadata;
  const std::string signingInput =
      base64Url(json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." + base64Url(claims.dump());
  return signingInput + "." + base64Url(hmacSha256(secret, signingInput));
}

std::variant<MediaIdentity, std::string> checkAccessToken(const MediaApiKeys& keys, const std::string& token, Millis now) {
  const auto firstDot = token.find('.');
  const auto secondDot = firstDot == std::string::npos ? std::string::npos : token.find('.', firstDot + 1);
  if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) {
    return std::string("invalid token: not a JWT");
  }
  const auto header = jsonPart(token.substr(0, firstDot));
  const auto claims = jsonPart(token.substr(firstDot + 1, secondDot - firstDot - 1));
  if (!header || !claims) return std::string("invalid token: malformed");
  // Only the one algorithm: a token may not choose how (or whether) it is checked.
  if (text(*header, "alg") != "HS256") return std::string("invalid token: unsupported algorithm");
  const auto key = keys.find(text(*claims, "iss"));
  if (key == keys.end()) return std::string("invalid token: unknown API key");
  const auto signature = fromBase64Url(token.substr(secondDot + 1));
  const std::string expected = hmacSha256(key->second, token.substr(0, secondDot));
  if (!signature || signature->size() != expected.size() ||
      sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    return std::string("invalid token: signature does not match");
  }
  const auto exp = claims->find("exp");
  if (exp == claims->end() || !exp->is_number()) return std::string("invalid token: no expiry");
  if (exp->get<double>() * 1000 + kTokenLeeway < static_cast<double>(now)) return std::string("invalid token: expired");
  const auto nbf = claims->find("nbf");
  if (nbf != claims->end() && (!nbf->is_number() || nbf->get<double>() * 1000 - kTokenLeeway > static_cast<double>(now))) {
    return std::string("invalid token: not yet valid");
  }
  MediaIdentity who;
  who.identity = text(*claims, "sub");
  if (who.identity.empty()) return std::string("invalid token: no identity");
  who.name = text(*claims, "name");
  who.metadata = text(*claims, "metadata");
  const auto video = claims->find("video");
  if (video == claims->end() || !video->is_object()) return std::string("permissions denied: no video grant");
  who.grant.roomJoin = flag(*video, "roomJoin", false);
  if (!who.grant.roomJoin) return std::string("permissions denied: no roomJoin");
  who.grant.room = text(*video, "room");
  if (who.grant.room.empty()) return std::string("permissions denied: no room");
  who.grant.canPublish = flag(*video, "canPublish", true);
  who.grant.canSubscribe = flag(*video, "canSubscribe", true);
  who.grant.canPublishData = flag(*video, "canPublishData", true);
  who.grant.hidden = flag(*video, "hidden", false);
  if (const auto sources = video->find("canPublishSources"); sources != video->end() && sources->is_array()) {
    for (const auto& source : *sources) {
      if (source.is_string()) who.grant.canPublishSources.push_back(source.get<std::string>());
    }
  }
  return who;
}

}  // namespace norvanta::server
