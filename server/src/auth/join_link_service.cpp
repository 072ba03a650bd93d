#include "auth/join_link_service.h"

#include <sodium.h>

#include <array>

#include "school/directory.h"
#include "util/random_ids.h"

namespace norvanta::server {

using nlohmann::json;

namespace {
constexpr size_t kMaxFailures = 20;
constexpr Millis kFailureWindow = 10 * 60 * 1000;

std::string roleOfPrefix(char prefix) {
  switch (prefix) {
    case 't': return "MAIN_TEACHER";
    case 'a': return "ASSISTANT";
    case 's': return "STUDENT";
    default: return "";
  }
}

char prefixOfRole(const std::string& role) { return role == "MAIN_TEACHER" ? 't' : role == "ASSISTANT" ? 'a' : 's'; }
}  // namespace

bool isJoinToken(std::string_view token) {
  if (token.size() < 16 || token.size() > 128) return false;
  for (char c : token) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct JoinLinkService::Link {
  std::string lessonId;
  std::string accountId;
  std::string role;
  Millis validFrom;
  Millis validUntil;
  bool revoked;
  bool accountLocked;
  Millis startsAt;
  json target;
};

JoinLinkService::JoinLinkService(Database& db, const Clock& clock, SignInService& signIn)
    : db_(db), clock_(clock), signIn_(signIn), failures_(kMaxFailures, kFailureWindow) {}

std::string JoinLinkService::issue(const std::string& lessonId, const std::string& accountId, const std::string& role) {
  const std::string token = std::string(1, prefixOfRole(role)) + newSecretToken();
  auto lesson = db_.prepare("SELECT starts_at, ends_at FROM lessons WHERE id = ?");
  lesson.bind(1, lessonId);
  if (!lesson.step()) throw std::runtime_error("no lesson " + lessonId);
  db_.prepare("INSERT INTO join_links (token_hash, lesson_id, account_id, role, valid_from, valid_until) "
              "VALUES (?, ?, ?, ?, ?, ?)")
      .bindAll({sha256Hex(token), lessonId, accountId, role, lesson.integer(0) - kValidBeforeStart,
                lesson.integer(1) + kValidAfterEnd})
      .run();
  return token;
}

std::optional<JoinLinkService::Link> JoinLinkService::find(const std::string& token) {
  if (!isJoinToken(token) || roleOfPrefix(token.front()).empty()) return std::nullopt;
  auto row = db_.prepare(
      "SELECT j.lesson_id, j.account_id, j.role, j.valid_from, j.valid_until, j.revoked, a.locked, "
      "l.title, l.starts_at, l.ends_at, s.id, s.name, c.name, sc.name "
      "FROM join_links j JOIN accounts a ON a.id = j.account_id JOIN lessons l ON l.id = j.lesson_id "
      "JOIN subjects s ON s.id = l.subject_id JOIN classes c ON c.id = s.class_id JOIN schools sc ON sc.id = c.school_id "
      "WHERE j.token_hash = ?");
  row.bind(1, sha256Hex(token));
  if (!row.step()) return std::nullopt;
  const Millis startsAt = row.integer(8);
  Link link{row.text(0), row.text(1), row.text(2), row.integer(3), row.integer(4), row.integer(5) != 0,
            row.integer(6) != 0, startsAt, {}};
  link.target = {{"__typename", "JoinTarget"},
                 {"sessionId", link.lessonId},
                 {"subjectId", row.text(10)},
                 {"role", link.role},
                 {"title", row.text(7)},
                 {"subjectName", row.text(11)},
                 {"className", row.text(12)},
                 {"schoolName", row.text(13)},
                 {"channelName", nullptr},
                 {"startsAt", isoUtc(startsAt)},
                 {"endsAt", isoUtc(row.integer(9))},
                 {"opensAt", isoUtc(startsAt - kOpensBeforeStart)},
                 {"validFrom", isoUtc(link.validFrom)},
                 {"validUntil", isoUtc(link.validUntil)}};
  return link;
}

std::optional<JoinLinkRefusal> JoinLinkService::refusalOf(const std::optional<Link>& link, Millis now) const {
  if (!link) return JoinLinkRefusal{"LINK_INVALID", nullptr, std::nullopt};
  if (link->revoked) return JoinLinkRefusal{"LINK_REVOKED", link->target, std::nullopt};
  if (link->accountLocked) return JoinLinkRefusal{"ACCOUNT_LOCKED", link->target, std::nullopt};
  if (now < link->validFrom) return JoinLinkRefusal{"LINK_NOT_YET_VALID", link->target, link->validFrom};
  if (now >= link->validUntil) return JoinLinkRefusal{"LINK_EXPIRED", link->target, std::nullopt};
  return std::nullopt;
}

json JoinLinkService::status(const std::string& token) {
  const auto refusal = refusalOf(find(token), clock_.now());
  json out = {{"__typename", "JoinLinkStatus"}, {"state", refusal ? refusal->reason : "OK"}, {"validFrom", nullptr}};
  if (refusal && refusal->validFrom) out["validFrom"] = isoUtc(*refusal->validFrom);
  return out;
}

std::variant<JoinLinkRedeemed, JoinLinkRefusal> JoinLinkService::redeem(
    const std::string& token, const DeviceIdentity& device, const std::optional<std::string>& currentTokenHash,
    const std::string& surface, const std::string& clientAddress) {
  const Millis now = clock_.now();
  const std::string failureKey = "join:" + clientAddress;
  if (failures_.isLimited(failureKey, now)) return JoinLinkRefusal{"RATE_LIMITED", nullptr, std::nullopt};
  const auto link = find(token);
  if (auto refusal = refusalOf(link, now)) {
    if (refusal->reason == "LINK_INVALID") failures_.recordFailure(failureKey, now);
    return *refusal;
  }

  Database::Transaction tx(db_);
  // A link lets its person in without a password, never onto more devices than the school allows.
  if (!signIn_.admitsDevice(link->accountId, device.keyHash)) {
    return JoinLinkRefusal{"DEVICE_LIMIT_REACHED", link->target, std::nullopt};
  }

  // The session the device holds now gives way to the link's.
  std::optional<std::string> replacedFullName;
  bool reused = false;
  if (currentTokenHash) {
    if (const auto current = signIn_.sessionOf(*currentTokenHash, surface)) {
      reused = current->accountId == link->accountId && current->classSessionId == link->lessonId;
      if (current->accountId != link->accountId) {
        const auto viewer = viewerById(db_, current->accountId);
        if (viewer) replacedFullName = (*viewer)["fullName"].get<std::string>();
      }
      if (!reused) signIn_.revokeSession(*currentTokenHash, "LINK_SWITCH");
    }
  }

  const std::string sessionToken = signIn_.openSession(link->accountId, device, surface, link->lessonId, link->validUntil);
  tx.commit();

  const Millis opensAt = link->startsAt - kOpensBeforeStart;
  const std::string destination = link->role == "STUDENT" ? "LOBBY" : now < opensAt ? "PREP" : "CLASS";
  json result = {{"__typename", "JoinLinkRedemption"},
                 {"destination", destination},
                 {"reused", reused},
                 {"replacedFullName", replacedFullName ? json(*replacedFullName) : json(nullptr)},
                 {"sessionToken", sessionToken},
                 {"target", link->target},
                 {"viewer", viewerById(db_, link->accountId).value_or(json(nullptr))}};
  return JoinLinkRedeemed{std::move(result), sessionToken};
}

}  // namespace norvanta::server
