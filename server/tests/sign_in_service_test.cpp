/*
 * Tests the sign-in service against an in-memory database seeded with the demo school, driving
 * time through a fixture clock. Every login goes through one helper that fixes the school, surface
 * and device shape, so each test varies only the user, password, device name and address. The
 * tests follow the flows the service offers: a plain sign-in, rate limiting and backoff, the
 * first-password ticket, the device-limit ticket, and logout. Session checks always use the
 * SHA-256 hex of the issued token, the form the service looks sessions up by.
 */
#include "auth/sign_in_service.h"
#include "demo_school/demo_seed.h"
#include "store/migrations.h"
#include "util/random_ids.h"

#include <gtest/gtest.h>

using namespace norvanta::server;
using nlohmann::json;

namespace {

constexpr Millis kNow = 1'797'000'000'000;  // a fixed instant in December 2026

class SignInTest : public testing::Test {
 protected:
  // The clock reads now_ on every call, so a test moves time by assigning now_. Members are built
  // before this body runs, so the service already exists when the tables are migrated and seeded.
  SignInTest() : clock_([this] { return now_; }) {
    migrate(db_);
    seedDemoSchool(db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", kNow);
  }

  // The key hash depends only on the name, so the same name is the same device across calls, and
  // the label is the name itself.
  DeviceIdentity device(const std::string& name) { return {sha256Hex("key-" + name), name, "LINUX"}; }

  LoginOutcome login(const std::string& user, const std::string& password, const std::string& deviceName,
                     const std::string& address = "127.0.0.1") {
    // The school code carries a trailing space and the first test's user has a leading space and
    // capitals; both still sign in, so the service normalises those fields but not the password.
    return service_.login({"DEMO ", user, password, "WEB", "desktop", address, device(deviceName)});
  }

  Millis now_ = kNow;
  Database db_{":memory:"};
  Clock clock_;
  SignInService service_{db_, clock_};
};

}  // namespace

TEST_F(SignInTest, OkOpensASessionWhoseTokenIsStoredOnlyAsAHash) {
  const auto outcome = login(" GV.Lan", "Lop4A-Norvanta", "laptop");
  ASSERT_EQ(outcome.result["status"], "OK");
  ASSERT_TRUE(outcome.sessionToken);
  EXPECT_EQ(outcome.result["viewer"]["fullName"], "Nguyễn Thị Lan");
  EXPECT_EQ(outcome.result["viewer"]["givenName"], "Lan");
  EXPECT_EQ(outcome.result["viewer"]["school"]["code"], "demo");

  // No session row may hold the raw token; only its hash, looked up below, finds the session.
  auto raw = db_.prepare("SELECT COUNT(*) FROM sessions WHERE token_hash = ?");
  raw.bind(1, *outcome.sessionToken).step();
  EXPECT_EQ(raw.integer(0), 0);
  const auto session = service_.sessionOf(sha256Hex(*outcome.sessionToken), kDesktopSurface);
  ASSERT_TRUE(session);
  // Read with the session, the account answers `me` as the sign-in answered it.
  EXPECT_EQ(session->viewer, outcome.result["viewer"]);
  // A live session has no signed-out reason.
  EXPECT_EQ(service_.signedOutReasonOf(sha256Hex(*outcome.sessionToken), kDesktopSurface), std::nullopt);
}

TEST_F(SignInTest, OneAnswerForEveryWrongPartAndThenRateLimited) {
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {"gv.lan", "wrong"}, {"nobody", "Lop4A-Norvanta"}, {"gv.lan", "lop4a-norvanta"}}) {
    EXPECT_EQ(login(user, password, "a").result["status"], "INVALID_CREDENTIALS") << user;
  }
  // The right password at an unknown school gets the same answer as a wrong password.
  EXPECT_EQ(service_.login({"other-school", "gv.lan", "Lop4A-Norvanta", "WEB", "desktop", "10.0.0.9", device("a")})
                .result["status"],
            "INVALID_CREDENTIALS");
  // Five failures for one account within ten minutes: then even the right password waits.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login("gv.lan", "wrong", "a").result["status"], "INVALID_CREDENTIALS");
  // With the two wrong gv.lan passwords above, these three failures make the five the comment
  // above names, so the correct password is refused too.
  EXPECT_EQ(login("gv.lan", "Lop4A-Norvanta", "a").result["status"], "RATE_LIMITED");
  // Exactly ten minutes later the lock has passed.
  now_ += 10 * 60 * 1000;
  EXPECT_EQ(login("gv.lan", "Lop4A-Norvanta", "a").result["status"], "OK");
}

TEST_F(SignInTest, GuessingNeitherLocksATeacherOutOfHerDevicesNorASchoolBehindOneAddress) {
  const auto from = [&](const std::string& user, const std::string& password, const std::string& deviceName,
                        const std::string& address) {
    return login(user, password, deviceName, address).result["status"].get<std::string>();
  };
  // This success makes the laptop a known device for the account.
  ASSERT_EQ(from("gv.lan", "Lop4A-Norvanta", "laptop", "10.1.0.2"), "OK");  // her own computer

  // Someone at the school's address guesses her password from a device of their own.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(from("gv.lan", "guess", "intruder", "203.0.113.9"), "INVALID_CREDENTIALS");
  EXPECT_EQ(from("gv.lan", "guess", "intruder", "203.0.113.9"), "RATE_LIMITED");
  // The intruder's device and address stay locked even with the right password.
  EXPECT_EQ(from("gv.lan", "Lop4A-Norvanta", "intruder", "203.0.113.9"), "RATE_LIMITED");
  // Her own computer behind the same address gets in at once.
  EXPECT_EQ(from("gv.lan", "Lop4A-Norvanta", "laptop", "203.0.113.9"), "OK");

  // From other addresses, new devices wait a growing while after each failure: 1 s, 2 s, 4 s.
  EXPECT_EQ(from("gv.lan", "guess", "elsewhere", "198.51.100.1"), "RATE_LIMITED");
  now_ += 1000;
  EXPECT_EQ(from("gv.lan", "guess", "elsewhere", "198.51.100.1"), "INVALID_CREDENTIALS");
  now_ += 1999;
  EXPECT_EQ(from("gv.lan", "guess", "elsewhere", "198.51.100.2"), "RATE_LIMITED");
  now_ += 1;
  EXPECT_EQ(from("gv.lan", "guess", "elsewhere", "198.51.100.2"), "INVALID_CREDENTIALS");
  now_ += 3999;
  EXPECT_EQ(from("gv.lan", "guess", "elsewhere", "198.51.100.3"), "RATE_LIMITED");
  now_ += 1;
  // After the wait the right password opens a new device too.
  EXPECT_EQ(from("gv.lan", "Lop4A-Norvanta", "phone", "198.51.100.3"), "OK");

  // Forty failures on other names from one school address lock nobody else out there.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(from("gv." + std::to_string(i), "x", "pc" + std::to_string(i), "192.0.2.7"), "INVALID_CREDENTIALS");
  // Failures spread over other names leave tg.minh's sign-in untouched, and it reaches its
  // first-password step.
  EXPECT_EQ(from("tg.minh", "phieu-2026", "staff-room", "192.0.2.7"), "PASSWORD_CHANGE_REQUIRED");
}

TEST_F(SignInTest, FirstPasswordThenSignedIn) {
  const auto first = login("tg.minh", "phieu-2026", "desk");
  ASSERT_EQ(first.result["status"], "PASSWORD_CHANGE_REQUIRED");
  EXPECT_FALSE(first.sessionToken);
  EXPECT_EQ(first.result["pendingAccount"]["givenName"], "Minh");
  // The ticket is the only way forward; no session token is given yet.
  const std::string ticket = first.result["passwordChangeTicket"];

  const auto weak = service_.completeFirstPassword(ticket, "minh2026", device("desk").keyHash);
  ASSERT_EQ(weak.result["status"], "INVALID_NEW_PASSWORD");
  std::vector<std::string> codes;
  for (const auto& e : weak.result["fieldErrors"]) codes.push_back(e["code"]);
  // One weak password collects every rule it breaks, in this order.
  EXPECT_EQ(codes, (std::vector<std::string>{"length", "mix", "name"}));
  // Reusing the slip password is refused, reported as the last code.
  EXPECT_EQ(service_.completeFirstPassword(ticket, "phieu-2026", device("desk").keyHash).result["fieldErrors"].back()["code"], "slip");

  // Another device cannot use the ticket.
  EXPECT_EQ(service_.completeFirstPassword(ticket, "Hoctot-2026", device("thief").keyHash).result["status"], "TICKET_EXPIRED");

  const auto done = service_.completeFirstPassword(ticket, "Hoctot-2026", device("desk").keyHash);
  ASSERT_EQ(done.result["status"], "OK");
  EXPECT_TRUE(done.sessionToken);
  // Single use, and the slip password no longer works.
  EXPECT_EQ(service_.completeFirstPassword(ticket, "Hoctot-2027", device("desk").keyHash).result["status"], "TICKET_EXPIRED");
  EXPECT_EQ(login("tg.minh", "phieu-2026", "desk").result["status"], "INVALID_CREDENTIALS");
  EXPECT_EQ(login("tg.minh", "Hoctot-2026", "desk").result["status"], "OK");
}

TEST_F(SignInTest, TicketsLastFiveMinutes) {
  const std::string ticket = login("tg.minh", "phieu-2026", "desk").result["passwordChangeTicket"];
  // A ticket is refused at exactly five minutes, so it is valid only for less than that.
  now_ += 5 * 60 * 1000;
  EXPECT_EQ(service_.completeFirstPassword(ticket, "Hoctot-2026", device("desk").keyHash).result["status"], "TICKET_EXPIRED");
}

TEST_F(SignInTest, DeviceLimitAndSigningAnotherDeviceOut) {
  const auto a = login("gv.lan", "Lop4A-Norvanta", "A");
  // Each step moves time so that last-use times differ and the order of devices below is fixed.
  now_ += 1000;
  const auto b = login("gv.lan", "Lop4A-Norvanta", "B");
  now_ += 1000;
  ASSERT_EQ(b.result["status"], "OK");
  // The same device signing in again is not another device.
  EXPECT_EQ(login("gv.lan", "Lop4A-Norvanta", "A").result["status"], "OK");
  now_ += 1000;

  const auto c = login("gv.lan", "Lop4A-Norvanta", "C");
  ASSERT_EQ(c.result["status"], "DEVICE_LIMIT_REACHED");
  const auto& limit = c.result["deviceLimit"];
  EXPECT_EQ(limit["maxDevices"], 2);
  EXPECT_EQ(limit["current"]["label"], "C");
  EXPECT_TRUE(limit["current"]["current"].get<bool>());
  ASSERT_EQ(limit["others"].size(), 2u);
  // A was used last at +2000, after B at +1000, so A comes first.
  EXPECT_EQ(limit["others"][0]["label"], "A");  // most recently used first
  EXPECT_EQ(limit["others"][1]["label"], "B");

  const std::string bId = limit["others"][1]["id"];
  // Choosing B's id signs B out to make room for C on the same ticket.
  const auto resolved = service_.resolveDeviceLimit(limit["ticket"], bId, device("C").keyHash);
  ASSERT_EQ(resolved.result["status"], "OK");
  EXPECT_EQ(service_.sessionOf(sha256Hex(*b.sessionToken), kDesktopSurface), std::nullopt);
  EXPECT_EQ(service_.signedOutReasonOf(sha256Hex(*b.sessionToken), kDesktopSurface), "USER_CHOICE");
  EXPECT_TRUE(service_.sessionOf(sha256Hex(*a.sessionToken), kDesktopSurface));
  // The device-limit ticket is single use.
  EXPECT_EQ(service_.resolveDeviceLimit(limit["ticket"], bId, device("C").keyHash).result["status"], "TICKET_EXPIRED");
}

TEST_F(SignInTest, LogoutAndUnknownTokens) {
  const auto a = login("gv.lan", "Lop4A-Norvanta", "A");
  const auto hash = sha256Hex(*a.sessionToken);
  service_.logout(hash, kDesktopSurface);
  EXPECT_EQ(service_.sessionOf(hash, kDesktopSurface), std::nullopt);
  EXPECT_EQ(service_.signedOutReasonOf(hash, kDesktopSurface), "LOGOUT");
  // An unknown token hash is reported as expired, the same as a session that ran out.
  EXPECT_EQ(service_.signedOutReasonOf(sha256Hex("never issued"), kDesktopSurface), "EXPIRED");
}

TEST_F(SignInTest, StudentsUseTheirOwnApp) {
  // A student account with the right password is refused with its own status, not a session.
  EXPECT_EQ(login("hs.an", "hocsinh-2026", "A").result["status"], "STUDENT_USE_APP");
}
