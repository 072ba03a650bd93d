/*
 * Signs accounts in and admits their devices. login and studentLogin first run verifiedAccount: a
 * normalised lookup, the guessing limits and a password check. They then either issue a
 * five-minute ticket (for a first password or the device limit) or open a session through admit.
 * Tickets and session tokens reach the client raw but are stored only as SHA-256 hashes.
 * completeFirstPassword and resolveDeviceLimit redeem a ticket only from the device it was issued
 * to, and both end in admit again. Sessions answer only on their own surface, and sessionOf and
 * signedOutReasonOf read the same session rows from two sides.
 */
#include "auth/sign_in_service.h"

#include <algorithm>
#include <variant>

#include "auth/password_rules.h"
#include "auth/passwords.h"
#include "auth/vietnamese_text.h"
#include "school/directory.h"
#include "util/random_ids.h"
#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

// Guessing limits. One account from one address (or from one device the account already
// uses) gets five tries in ten minutes. Past five failures of an account, sign-ins from devices
// it has never used wait a second after the latest failure, doubling up to a minute. Nobody
// can lock a teacher out of their own devices, nor a whole school behind one address.
constexpr size_t kFreeFailures = 5;
// Ten minutes in milliseconds (600000). Failures older than this no longer count toward either
// limiter.
constexpr Millis kFailureWindow = 10 * 60 * 1000;
constexpr Millis kFirstDelay = 1000;
// With the first delay doubling, five failures give 1 s, then 2, 4, 8, 16, 32 s. From the eleventh
// failure the 64 s step is capped at 60 s.
constexpr Millis kMaxDelay = 60 * 1000;

// One message for an unknown school or user, a wrong password and a locked account alike, so the
// reply does not tell which it was.
constexpr const char* kCredentialsMessage = "Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.";
constexpr const char* kRateLimitedMessage = "Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.";
constexpr const char* kTicketExpiredMessage = "Đã hết 5 phút — đăng nhập lại.";
constexpr const char* kStudentMessage = "Tài khoản học sinh dùng ứng dụng dành cho học sinh.";
constexpr const char* kTeacherMessage = "Tài khoản giáo viên dùng ứng dụng dành cho giáo viên.";

// A hash to verify against when the account does not exist, so that a wrong user name costs
// as much time as a wrong password.
const std::string& decoyHash() {
  // Hashed once, on first use, with a fresh salt. Even a password that matched it would fail,
  // since verifiedAccount refuses whenever the account is missing.
  static const std::string hash = hashPassword("decoy-password-never-matches");
  return hash;
}

// The text shown for each failed rule. Students and other accounts get their own wording for
// Length and Mix.
std::string_view ruleMessage(PasswordRule rule, bool student) {
  switch (rule) {
    case PasswordRule::Length:
      return student ? "Cần ít nhất 8 ký tự — gõ thêm rồi bấm Lưu lại." : "Cần ít nhất 10 ký tự — gõ thêm rồi bấm Lưu lại.";
    case PasswordRule::Mix:
      return student ? "Cần có cả chữ và số." : "Cần có chữ hoa, chữ thường và chữ số.";
    case PasswordRule::Name: return "Không dùng họ hoặc tên của bạn trong mật khẩu.";
    case PasswordRule::Slip: return "Mật khẩu mới phải khác mật khẩu trên phiếu.";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace

// One row of kAccountColumns, in that column order: the account plus its school's device limit.
struct SignInService::Account {
  std::string id;
  std::string fullName;
  std::string givenName;
  std::string kind;
  std::string passwordHash;
  bool mustChangePassword;
  bool locked;
  int64_t maxDevices;
};

struct SignInService::LiveTicket {
  Account account;
  DeviceIdentity device;  // as it was when the ticket was issued
  // The surface the eventual session will be opened for, taken from the original request.
  std::string surface;
};

// Every field of a ClassroomLoginResult is present, null or empty, so each caller sets only what
// its status needs.
json loginResult(std::string_view status, std::optional<std::string> message) {
  return {{"__typename", "ClassroomLoginResult"},
          {"status", status},
          {"message", message ? json(*message) : json(nullptr)},
          {"sessionToken", nullptr},
          {"passwordChangeTicket", nullptr},
          {"pendingAccount", nullptr},
          {"viewer", nullptr},
          {"deviceLimit", nullptr},
          {"fieldErrors", json::array()}};
}

// triesFrom_ has no first delay, so a key is refused outright while five failures sit in the
// window. accountFailures_ only makes callers wait after the latest failure.
SignInService::SignInService(Database& db, const Clock& clock)
    : db_(db), clock_(clock), triesFrom_(kFreeFailures, kFailureWindow),
      accountFailures_(kFreeFailures, kFailureWindow, kFirstDelay, kMaxDelay) {}

namespace {
// readAccount reads these columns by index 0 to 7, so their order must stay in step. Callers
// append a WHERE clause, which is why the string ends in a space.
constexpr std::string_view kAccountColumns =
    "SELECT a.id, a.full_name, a.given_name, a.kind, a.password_hash, a.must_change_password, a.locked, "
    "s.max_devices FROM accounts a JOIN schools s ON s.id = a.school_id ";
}  // namespace

std::optional<SignInService::Account> SignInService::readAccount(Statement& row) {
  // Only the first row is read. No row gives nullopt.
  if (!row.step()) return std::nullopt;
  return Account{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4),
                 row.integer(5) != 0, row.integer(6) != 0, row.integer(7)};
}

std::optional<SignInService::Account> SignInService::findAccount(const std::string& schoolCode,
                                                                 const std::string& username) {
  // Compared exactly as given; verifiedAccount trims and lowercases both values before calling.
  auto row = db_.prepare(std::string(kAccountColumns) + "WHERE s.code = ? AND a.username = ?");
  row.bind(1, schoolCode).bind(2, username);
  return readAccount(row);
}

std::optional<std::string> SignInService::deviceIdOf(const std::string& accountId, const std::string& deviceKeyHash) {
  // Devices belong to an account: the same key used by another account is a separate row.
  auto row = db_.prepare("SELECT id FROM devices WHERE account_id = ? AND key_hash = ?");
  row.bind(1, accountId).bind(2, deviceKeyHash);
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

std::vector<SignInService::LiveDevice> SignInService::liveDevices(const std::string& accountId, Millis now) {
  // A device counts only while it holds an unrevoked, unexpired session. Once all its sessions
  // have ended it stops counting against the limit, though its row remains. The order here is the
  // order admit lists the other devices in.
  auto rows = db_.prepare(
      "SELECT d.id, d.label, d.platform, d.last_seen_at FROM devices d WHERE d.account_id = ? AND EXISTS ("
      "SELECT 1 FROM sessions s WHERE s.device_id = d.id AND s.revoked_at IS NULL AND s.expires_at > ?) "
      "ORDER BY d.last_seen_at DESC, d.id DESC");
  rows.bind(1, accountId).bind(2, now);
  std::vector<LiveDevice> live;
  while (rows.step()) live.push_back({rows.text(0), rows.text(1), rows.text(2), rows.integer(3)});
  return live;
}

bool SignInService::withinDeviceLimit(const std::optional<std::string>& deviceId, const std::vector<LiveDevice>& live,
                                      int64_t maxDevices) {
  // Example with maxDevices 2 and two live devices: either of those two signs in again
  // (alreadyIn), while a third device is refused. A device with no record never matches.
  const bool alreadyIn =
      deviceId && std::any_of(live.begin(), live.end(), [&](const LiveDevice& d) { return d.id == *deviceId; });
  return alreadyIn || static_cast<int64_t>(live.size()) < maxDevices;
}

bool SignInService::admitsDevice(const std::string& accountId, const std::string& deviceKeyHash) {
  const auto account = accountById(accountId);
  // An unknown account id admits nothing.
  return account && withinDeviceLimit(deviceIdOf(accountId, deviceKeyHash), liveDevices(accountId, clock_.now()),
                                      account->maxDevices);
}

std::optional<SignInService::Account> SignInService::accountById(const std::string& id) {
  auto row = db_.prepare(std::string(kAccountColumns) + "WHERE a.id = ?");
  row.bind(1, id);
  return readAccount(row);
}

std::optional<SignInService::LiveTicket> SignInService::liveTicket(std::string_view kind, const std::string& ticket,
                                                                   const std::string& deviceKeyHash) {
  // Every condition sits in the query. A ticket of another kind, one already used, one past its
  // expiry or one shown from another device key all find no row. The raw ticket is hashed to match
  // the stored hash.
  auto row = db_.prepare(
      "SELECT account_id, device_label, device_platform, surface FROM tickets "
      "WHERE token_hash = ? AND kind = ? AND used = 0 AND expires_at > ? AND device_key_hash = ?");
  row.bindAll({sha256Hex(ticket), std::string(kind), clock_.now(), deviceKeyHash});
  if (!row.step()) return std::nullopt;
  auto account = accountById(row.text(0));
  // The account is re-read now, so an account locked after the ticket was issued cannot redeem it.
  if (!account || account->locked) return std::nullopt;
  // The key comes from the caller, which the query has just checked equals the ticket's key. Label
  // and platform are the ones stored with the ticket.
  return LiveTicket{std::move(*account), DeviceIdentity{deviceKeyHash, row.text(1), row.text(2)}, row.text(3)};
}

std::variant<SignInService::Account, std::string> SignInService::verifiedAccount(const LoginRequest& request) {
  const Millis now = clock_.now();
  // Trimmed and ASCII-lowercased, so differently cased or padded input reaches the same account
  // and the same limiter keys.
  const std::string school = text::asciiLower(trim(request.schoolCode));
  const std::string username = text::asciiLower(trim(request.username));
  const auto account = findAccount(school, username);
  // True only when the account exists and has signed in from this device key before.
  const bool knownDevice = account && deviceIdOf(account->id, request.device.keyHash);
  const std::string accountKey = "account:" + school + ":" + username;
  // A known device gets a key of its own, separate from the address. Failures from other devices
  // or addresses therefore never use up that device's tries.
  const std::string fromKey =
      accountKey + (knownDevice ? "|device:" + request.device.keyHash : "|address:" + request.clientAddress);
  // Both limits are checked before any password work. The account-wide delay applies only to
  // devices the account has never used, so it cannot keep the account's own devices out.
  if (triesFrom_.isLimited(fromKey, now) || (!knownDevice && accountFailures_.isLimited(accountKey, now))) {
    return std::string("RATE_LIMITED");
  }

  // The password is verified even when the account is missing (against the decoy) and before the
  // locked check. Every refusal below therefore costs one full hash verification.
  const bool passwordOk = verifyPassword(account ? account->passwordHash : decoyHash(), request.password);
  // A locked account is refused as invalid credentials even with the right password, and the
  // attempt still counts as a failure.
  if (!account || !passwordOk || account->locked) {
    triesFrom_.recordFailure(fromKey, now);
    // Both limiters record every failure. accountFailures_ thus also counts failures from known
    // devices, though it is consulted only for unknown ones.
    accountFailures_.recordFailure(accountKey, now);
    return std::string("INVALID_CREDENTIALS");
  }
  // Success clears only the per-source key. The account-wide failures stay until they slide out of
  // the window.
  triesFrom_.clear(fromKey);
  return *account;
}

LoginOutcome SignInService::login(const LoginRequest& request) {
  const auto verified = verifiedAccount(request);
  if (const auto* status = std::get_if<std::string>(&verified)) {
    // A refusal carries the status verifiedAccount returned, with the message picked to match it.
    return {loginResult(*status, *status == "RATE_LIMITED" ? kRateLimitedMessage : kCredentialsMessage), std::nullopt};
  }
  const Account* account = &std::get<Account>(verified);
  // Students are turned away here before any ticket or session is made; studentLogin is their
  // path.
  if (account->kind == "STUDENT") return {loginResult("STUDENT_USE_APP", kStudentMessage), std::nullopt};

  // No session yet. The ticket records the device and surface, and completeFirstPassword admits
  // with them once a valid password is set.
  if (account->mustChangePassword) {
    auto result = loginResult("PASSWORD_CHANGE_REQUIRED");
    result["passwordChangeTicket"] = newTicket("password", *account, request.device, request.surface);
    result["pendingAccount"] = {{"__typename", "PendingAccount"},
                                {"fullName", account->fullName},
                                {"givenName", account->givenName},
                                {"kind", account->kind}};
    return {result, std::nullopt};
  }
  return admit(*account, request.device, request.surface);
}

std::string SignInService::newTicket(const std::string& kind, const Account& account, const DeviceIdentity& device,
                                     const std::string& surface) {
  // The raw ticket goes back to the client; only its hash is stored. `kind` is "password" or
  // "device", as liveTicket matches it.
  const std::string ticket = newSecretToken();
  db_.prepare(
         "INSERT INTO tickets (token_hash, kind, account_id, device_key_hash, device_label, device_platform, surface, "
         "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bindAll({sha256Hex(ticket), kind, account.id, device.keyHash, device.label, device.platform, surface,
                clock_.now() + kTicketLifetime})
      .run();
  return ticket;
}

json SignInService::deviceJson(const std::string& id, const std::string& label, const std::string& platform,
                               Millis lastSeen, bool current) const {
  // lastSeen is given in milliseconds and shown as an ISO UTC time.
  return {{"__typename", "Device"}, {"id", id},           {"label", label},
          {"platform", platform},   {"lastSeenAt", isoUtc(lastSeen)}, {"current", current}};
}

LoginOutcome SignInService::admit(const Account& account, const DeviceIdentity& device, const std::string& surface) {
  const Millis now = clock_.now();
  // The limit check and the session insert run in one transaction, and it is committed on both
  // branches.
  Database::Transaction tx(db_);

  const auto deviceId = deviceIdOf(account.id, device.keyHash);
  const auto active = liveDevices(account.id, now);
  if (!withinDeviceLimit(deviceId, active, account.maxDevices)) {
    auto result = loginResult("DEVICE_LIMIT_REACHED");
    json others = json::array();
    // All live devices, most recently used first, so the user can pick one to sign out.
    for (const auto& a : active) others.push_back(deviceJson(a.id, a.label, a.platform, a.lastSeen, false));
    result["deviceLimit"] = {{"__typename", "DeviceLimit"},
                             {"ticket", newTicket("device", account, device, surface)},
                             {"maxDevices", account.maxDevices},
                             {"current", deviceJson(deviceId.value_or(newUuidV7(now)), device.label, device.platform, now, true)},
                             {"others", others}};
    // Committed so the device ticket just inserted persists for resolveDeviceLimit.
    tx.commit();
    return {result, std::nullopt};
  }

  // A full-lifetime session with no class restriction; openSession also records or refreshes the
  // device.
  const std::string token = openSession(account.id, device, surface, std::nullopt, now + kSessionLifetime);
  tx.commit();

  auto result = loginResult("OK");
  result["sessionToken"] = token;
  // The viewer is null if the account cannot be read as one.
  result["viewer"] = viewerById(db_, account.id).value_or(json(nullptr));
  return {result, token};
}

LoginOutcome SignInService::studentLogin(const LoginRequest& request) {
  // Builds a StudentLoginResult with only status and message set.
  const auto result = [](std::string_view status, std::optional<std::string> message = std::nullopt) {
    return json{{"__typename", "StudentLoginResult"},
                {"status", status},
                {"message", message ? json(*message) : json(nullptr)},
                {"sessionToken", nullptr},
                {"student", nullptr}};
  };
  const auto verified = verifiedAccount(request);
  if (const auto* status = std::get_if<std::string>(&verified)) {
    return {result(*status, *status == "RATE_LIMITED" ? kRateLimitedMessage : kCredentialsMessage), std::nullopt};
  }
  const Account& account = std::get<Account>(verified);
  // The mirror of login's check: non-student accounts are sent to the teachers' app.
  if (account.kind != "STUDENT") return {result("NOT_A_STUDENT", kTeacherMessage), std::nullopt};
  // Students get only the status here; no ticket is issued on this path.
  if (account.mustChangePassword) return {result("PASSWORD_CHANGE_REQUIRED"), std::nullopt};

  const Millis now = clock_.now();
  Database::Transaction tx(db_);
  // Over the limit, a student gets only the status, with no device list or ticket.
  if (!withinDeviceLimit(deviceIdOf(account.id, request.device.keyHash), liveDevices(account.id, now), account.maxDevices)) {
    return {result("DEVICE_LIMIT_REACHED"), std::nullopt};
  }
  // Always the student surface, whatever the request says.
  const std::string token = openSession(account.id, request.device, std::string(kStudentSurface), std::nullopt,
                                        now + kSessionLifetime);
  tx.commit();
  auto out = result("OK");
  out["sessionToken"] = token;
  out["student"] = studentById(db_, account.id).value_or(json(nullptr));
  return {out, token};
}

LoginOutcome SignInService::completeFirstPassword(const std::string& ticket, const std::string& newPassword,
                                                  const std::string& deviceKeyHash) {
  // Only an unused "password" ticket issued to this device key is accepted.
  const auto live = liveTicket("password", ticket, deviceKeyHash);
  if (!live) return {loginResult("TICKET_EXPIRED", kTicketExpiredMessage), std::nullopt};
  const Account& account = live->account;
  const bool student = account.kind == "STUDENT";
  // The name rule is fed the account's full name.
  auto failed = failedPasswordRules({student, account.fullName, {}}, newPassword);
  // The stored hash is still the one the user signed in with, so a match means the new password
  // repeats it. Slip is appended after the other failed rules.
  if (verifyPassword(account.passwordHash, newPassword)) failed.push_back(PasswordRule::Slip);
  if (!failed.empty()) {
    // The top-level message names the first failed rule. fieldErrors lists every failed rule in
    // order.
    auto result = loginResult("INVALID_NEW_PASSWORD", std::string(ruleMessage(failed.front(), student)));
    for (auto rule : failed) {
      result["fieldErrors"].push_back({{"__typename", "FieldError"},
                                       {"field", "newPassword"},
                                       {"code", passwordRuleName(rule)},
                                       {"message", ruleMessage(rule, student)}});
    }
    return {result, std::nullopt};
  }

  {
    // Hashed before the write lock is taken: the hash takes long, and every writer would wait.
    const std::string passwordHash = hashPassword(newPassword);
    Database::Transaction tx(db_);
    // Clearing the flag means the next login goes straight to admit.
    db_.prepare("UPDATE accounts SET password_hash = ?, must_change_password = 0 WHERE id = ?")
        .bindAll({passwordHash, account.id})
        .run();
    // The ticket is marked used in the same transaction as the new hash, so it cannot be redeemed
    // again.
    db_.prepare("UPDATE tickets SET used = 1 WHERE token_hash = ?").bind(1, sha256Hex(ticket)).run();
    tx.commit();
  }
  // The account is re-read so admit sees the new hash and cleared flag. It admits with the device
  // and surface stored on the ticket.
  return admit(*accountById(account.id), live->device, live->surface);
}

LoginOutcome SignInService::resolveDeviceLimit(const std::string& ticket, const std::string& signOutDeviceId,
                                               const std::string& deviceKeyHash) {
  const auto live = liveTicket("device", ticket, deviceKeyHash);
  if (!live) return {loginResult("TICKET_EXPIRED", kTicketExpiredMessage), std::nullopt};
  // The ticket is spent before the revoke and the new admission.
  db_.prepare("UPDATE tickets SET used = 1 WHERE token_hash = ?").bind(1, sha256Hex(ticket)).run();
  // Matches the account too, so naming another account's device revokes nothing. If the chosen id
  // is not one of the live devices, admit finds the limit still reached and answers with a fresh
  // device ticket.
  revokeDevice(live->account.id, signOutDeviceId, "USER_CHOICE");
  return admit(live->account, live->device, live->surface);
}

std::string SignInService::openSession(const std::string& accountId, const DeviceIdentity& device,
                                       const std::string& surface, const std::optional<std::string>& classSessionId,
                                       Millis expiresAt) {
  const Millis now = clock_.now();
  std::string deviceId;
  // A known device keeps its id and gets its label, platform and seen time refreshed. An unknown
  // one gets a new row keyed by its hash.
  if (const auto known = deviceIdOf(accountId, device.keyHash)) {
    deviceId = *known;
    db_.prepare("UPDATE devices SET label = ?, platform = ?, last_seen_at = ? WHERE id = ?")
        .bindAll({device.label, device.platform, now, deviceId})
        .run();
  } else {
    deviceId = newUuidV7(now);
    db_.prepare("INSERT INTO devices (id, account_id, key_hash, label, platform, created_at, last_seen_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bindAll({deviceId, accountId, device.keyHash, device.label, device.platform, now, now})
        .run();
  }
  const std::string token = newSecretToken();
  // The session stores only the token's hash. class_session_id is NULL unless the session is tied
  // to one class session.
  db_.prepare("INSERT INTO sessions (id, token_hash, account_id, device_id, surface, created_at, last_seen_at, "
              "expires_at, class_session_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bindAll({newUuidV7(now), sha256Hex(token), accountId, deviceId, surface, now, now, expiresAt,
                classSessionId ? SqlValue(*classSessionId) : SqlValue(nullptr)})
      .run();
  return token;
}

void SignInService::revokeSession(const std::string& tokenHash, const std::string& reason) {
  // Only sessions not yet revoked are touched, so the first revocation's time and reason are kept.
  db_.prepare("UPDATE sessions SET revoked_at = ?, revoked_reason = ? WHERE token_hash = ? AND revoked_at IS NULL")
      .bindAll({clock_.now(), reason, tokenHash})
      .run();
}

void SignInService::revokeDevice(const std::string& accountId, const std::string& deviceId, const std::string& reason) {
  db_.prepare("UPDATE sessions SET revoked_at = ?, revoked_reason = ? "
              "WHERE account_id = ? AND device_id = ? AND revoked_at IS NULL")
      .bindAll({clock_.now(), reason, accountId, deviceId})
      .run();
}

void SignInService::logout(const std::string& tokenHash, std::string_view surface) {
  // A token that is unknown, ended, or from another surface changes nothing.
  if (sessionOf(tokenHash, surface)) revokeSession(tokenHash, "LOGOUT");
}

std::optional<SessionInfo> SignInService::sessionOf(const std::string& tokenHash, std::string_view surface) {
  // Seen times are kept to the half minute: a busy client does not write on every request.
  constexpr Millis kSeenResolution = 30 * 1000;
  const Millis now = clock_.now();
  // One read for the session, its account and the account's school (what `me` answers).
  auto row = db_.prepare(
      "SELECT s.id, s.account_id, s.device_id, s.last_seen_at, s.class_session_id, " NORVANTA_VIEWER_COLUMNS
      " FROM sessions s JOIN accounts a ON a.id = s.account_id JOIN schools sc ON sc.id = a.school_id "
      "WHERE s.token_hash = ? AND s.surface = ? AND s.revoked_at IS NULL AND s.expires_at > ? AND a.locked = 0");
  row.bind(1, tokenHash).bind(2, std::string(surface)).bind(3, now);
  if (!row.step()) return std::nullopt;
  // Column 3 (last_seen_at) is read below; the viewer is built from the columns from 5 on.
  SessionInfo info{row.text(0), row.text(1), row.text(2), row.optionalText(4), viewerOf(row, 5), std::string(surface)};
  // Example: last seen 40 s ago, so both the session and device rows are written. Last seen 10 s
  // ago writes nothing.
  if (now - row.integer(3) >= kSeenResolution) {
    db_.prepare("UPDATE sessions SET last_seen_at = ? WHERE id = ?").bindAll({now, info.sessionId}).run();
    db_.prepare("UPDATE devices SET last_seen_at = ? WHERE id = ?").bindAll({now, info.deviceId}).run();
  }
  return info;
}

std::optional<std::string> SignInService::signedOutReasonOf(const std::string& tokenHash, std::string_view surface) {
  auto row = db_.prepare(
      "SELECT s.revoked_reason, s.expires_at, a.locked FROM sessions s JOIN accounts a ON a.id = s.account_id "
      "WHERE s.token_hash = ? AND s.surface = ?");
  row.bind(1, tokenHash).bind(2, std::string(surface));
  // A token that is unknown or was opened on another surface reads as expired.
  if (!row.step()) return "EXPIRED";
  // A recorded revocation reason wins over lock and expiry. An expired session that was also
  // revoked reports its revocation reason.
  if (!row.isNull(0)) return row.text(0);
  if (row.integer(2) != 0) return "LOCKED";
  if (row.integer(1) <= clock_.now()) return "EXPIRED";
  // Live by these three checks, which mirror sessionOf's conditions.
  return std::nullopt;
}

}  // namespace norvanta::server
