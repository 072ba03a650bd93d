#pragma once
// Sign-in and device admission: credentials, first passwords, the school's device limit,
// sessions (tokens stored only as hashes), their revocation and its reasons.
#include <nlohmann/json.hpp>

#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "auth/rate_limiter.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

// How a login token travels: the desktop sends it as a bearer token, the browser as the session
// cookie. A session answers only on the surface it was opened for, so a token lifted from one
// is no credential on the other.
inline constexpr std::string_view kDesktopSurface = "desktop";
inline constexpr std::string_view kBrowserSurface = "browser";
// The student app's surface: student accounts sign in here and nowhere else, and no teacher
// surface answers to its sessions.
inline constexpr std::string_view kStudentSurface = "student";

// The device a request comes from: its key (stored only as a hash), label and platform.
struct DeviceIdentity {
  std::string keyHash;
  std::string label;
  std::string platform;
};

struct LoginRequest {
  std::string schoolCode;
  std::string username;
  std::string password;
  std::string client;   // LoginClient
  std::string surface;  // "desktop" or "browser"
  std::string clientAddress;
  DeviceIdentity device;
};

struct SessionInfo {
  std::string sessionId;
  std::string accountId;
  std::string deviceId;
  std::optional<std::string> classSessionId;  // set for a join link's session: only that class
  nlohmann::json viewer;                       // the account as a Viewer, read with the session
  std::string surface;                         // what the session was opened for (a student's: kStudentSurface)
};

// A ClassroomLoginResult, plus the raw token of a session it opened (to hand over as a bearer
// token or a cookie; never stored).
struct LoginOutcome {
  nlohmann::json result;
  std::optional<std::string> sessionToken;
};

class SignInService {
 public:
  static constexpr Millis kSessionLifetime = 30LL * 24 * 3600 * 1000;
  static constexpr Millis kTicketLifetime = 5 * 60 * 1000;

  SignInService(Database& db, const Clock& clock);

  LoginOutcome login(const LoginRequest& request);
  // The student app's sign-in: a StudentLoginResult, and a session on the student surface
  // (`request.surface` is not read). Same guessing limits and device limit as the teachers'.
  LoginOutcome studentLogin(const LoginRequest& request);
  // Tickets serve only the device they were issued to (`deviceKeyHash`).
  LoginOutcome completeFirstPassword(const std::string& ticket, const std::string& newPassword,
                                     const std::string& deviceKeyHash);
  LoginOutcome resolveDeviceLimit(const std::string& ticket, const std::string& signOutDeviceId,
                                  const std::string& deviceKeyHash);
  void logout(const std::string& tokenHash, std::string_view surface);

  // The live session of a token that came on `surface`, touched as seen now.
  std::optional<SessionInfo> sessionOf(const std::string& tokenHash, std::string_view surface);
  // Why the session of a token ended ("EXPIRED" for an unknown token, or one of another
  // surface); nullopt while it lives.
  std::optional<std::string> signedOutReasonOf(const std::string& tokenHash, std::string_view surface);

  // Ends every live session of an account's device (another device chose it, or the school).
  void revokeDevice(const std::string& accountId, const std::string& deviceId, const std::string& reason);
  void revokeSession(const std::string& tokenHash, const std::string& reason);

  // Whether a new session of the account on this device stays within the school's device
  // limit: the device already holds one of the account's live sessions, or the account is live
  // on fewer devices than the school allows. Every way in (passwords, join links) keeps to it.
  bool admitsDevice(const std::string& accountId, const std::string& deviceKeyHash);

  // A new session for a device (recorded or updated as one of the account's devices); answers
  // its raw token. `classSessionId` limits it to one class session (join links).
  std::string openSession(const std::string& accountId, const DeviceIdentity& device, const std::string& surface,
                          const std::optional<std::string>& classSessionId, Millis expiresAt);

 private:
  struct Account;
  struct LiveTicket;
  static std::optional<Account> readAccount(Statement& row);
  // The account whose credentials these are, within the guessing limits; else the refusal's
  // status (RATE_LIMITED or INVALID_CREDENTIALS).
  std::variant<Account, std::string> verifiedAccount(const LoginRequest& request);
  std::optional<Account> findAccount(const std::string& schoolCode, const std::string& username);
  // A ticket of `kind` that is unused, not expired, issued to this device, for an open account.
  std::optional<LiveTicket> liveTicket(std::string_view kind, const std::string& ticket, const std::string& deviceKeyHash);
  std::optional<Account> accountById(const std::string& id);
  // The account's record of a device, when it has signed in there before.
  std::optional<std::string> deviceIdOf(const std::string& accountId, const std::string& deviceKeyHash);
  struct LiveDevice {
    std::string id, label, platform;
    Millis lastSeen;
  };
  // The account's devices that hold a live session, most recently used first.
  std::vector<LiveDevice> liveDevices(const std::string& accountId, Millis now);
  static bool withinDeviceLimit(const std::optional<std::string>& deviceId, const std::vector<LiveDevice>& live,
                                int64_t maxDevices);
  LoginOutcome admit(const Account& account, const DeviceIdentity& device, const std::string& surface);
  std::string newTicket(const std::string& kind, const Account& account, const DeviceIdentity& device,
                        const std::string& surface);
  nlohmann::json deviceJson(const std::string& id, const std::string& label, const std::string& platform,
                            Millis lastSeen, bool current) const;

  Database& db_;
  const Clock& clock_;
  RateLimiter triesFrom_;        // an account from one address, or from one of its devices
  RateLimiter accountFailures_;  // an account from devices it has never used: a growing delay
};

// The login-result shape with only a status and a message.
nlohmann::json loginResult(std::string_view status, std::optional<std::string> message = std::nullopt);

}  // namespace norvanta::server
