#pragma once
// Personal join links: a token that signs one person into one class session, without a password.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

#include "auth/rate_limiter.h"
#include "auth/sign_in_service.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

struct JoinLinkRefusal {
  // LINK_INVALID, LINK_EXPIRED, LINK_NOT_YET_VALID, LINK_REVOKED, ACCOUNT_LOCKED, RATE_LIMITED,
  // DEVICE_LIMIT_REACHED (the person is signed in on as many other devices as the school allows)
  std::string reason;
  nlohmann::json target;        // the session it leads to; null for LINK_INVALID
  std::optional<Millis> validFrom;
};

struct JoinLinkRedeemed {
  nlohmann::json result;  // a JoinLinkRedemption
  std::string sessionToken;
};

class JoinLinkService {
 public:
  static constexpr Millis kValidBeforeStart = 2 * 3600 * 1000;
  static constexpr Millis kValidAfterEnd = 30 * 60 * 1000;
  static constexpr Millis kOpensBeforeStart = 15 * 60 * 1000;

  JoinLinkService(Database& db, const Clock& clock, SignInService& signIn);

  // A new link for an account's role in a lesson: "t" teacher, "a" assistant, "s" student
  // and 43 Base64url characters. Only its hash is kept.
  std::string issue(const std::string& lessonId, const std::string& accountId, const std::string& role);

  // {state, validFrom} without using the link.
  nlohmann::json status(const std::string& token);

  // `currentTokenHash`: the session the device holds now, which the link replaces.
  std::variant<JoinLinkRedeemed, JoinLinkRefusal> redeem(const std::string& token, const DeviceIdentity& device,
                                                         const std::optional<std::string>& currentTokenHash,
                                                         const std::string& surface, const std::string& clientAddress);

 private:
  struct Link;
  std::optional<Link> find(const std::string& token);
  std::optional<JoinLinkRefusal> refusalOf(const std::optional<Link>& link, Millis now) const;

  Database& db_;
  const Clock& clock_;
  SignInService& signIn_;
  RateLimiter failures_;
};

bool isJoinToken(std::string_view token);

}  // namespace norvanta::server
