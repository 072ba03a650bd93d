/*
 * Tests join links against an in-memory database, migrated and seeded with the demo school at a
 * fixed clock. A link's status follows its lesson's times, and redeeming one opens a session tied
 * to that class while ending another person's session on the device. Redemptions count toward the
 * school's device limit as password sign-ins do. Unknown links are refused without naming a
 * session, and repeated tries are rate-limited per address.
 */
#include "auth/join_link_service.h"
#include "demo_school/demo_seed.h"
#include "store/migrations.h"
#include "util/random_ids.h"

#include <gtest/gtest.h>

using namespace norvanta::server;
using nlohmann::json;

namespace {

constexpr Millis kNow = 1'796'958'000'000;  // 10:00 in Hà Nội, when the demo day keeps the seed's offsets
constexpr Millis kMinute = 60'000;

class JoinLinkTest : public testing::Test {
 protected:
  // Members are built in declaration order, so db_ exists before the services that use it;
  // migration and seeding run in the body, after every member. The clock reads now_ through this,
  // so both services see one time.
  JoinLinkTest() : clock_([this] { return now_; }) {
    migrate(db_);
    seedDemoSchool(db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", kNow);
  }

  // The demo school's own lesson of `subject` today (not a partner channel's), and its main teacher.
  std::pair<std::string, std::string> lesson(const std::string& subject) {
    // channel_name IS NULL leaves out partner-channel lessons; ORDER BY starts_at LIMIT 1 picks
    // the subject's earliest lesson.
    auto row = db_.prepare("SELECT l.id, s.main_teacher_id FROM lessons l JOIN subjects s ON s.id = l.subject_id "
                           "WHERE l.subject_id = ? AND l.channel_name IS NULL ORDER BY l.starts_at LIMIT 1");
    row.bind(1, subject).step();
    return {row.text(0), row.text(1)};
  }

  // The key hash is the SHA-256 of the name, so the same name means the same device across calls.
  DeviceIdentity device(const std::string& name) { return {sha256Hex(name), name, "LINUX"}; }

  Millis now_ = kNow;
  Database db_{":memory:"};
  Clock clock_;
  SignInService signIn_{db_, clock_};
  JoinLinkService links_{db_, clock_, signIn_};
};

}  // namespace

TEST_F(JoinLinkTest, StatusFollowsTheLessonsTimes) {
  // Today's demo lessons: one started 120 min ago (40 min long), one 10 min ago (45 min), one in
  // 25 min, one in 150 min.
  const auto [done, t1] = lesson("tieng-viet-4a");
  const auto [live, t2] = lesson("toan-4a");
  const auto [later, t3] = lesson("khoa-hoc-5b");
  const std::string doneLink = links_.issue(done, t1, "MAIN_TEACHER");
  const std::string liveLink = links_.issue(live, t2, "MAIN_TEACHER");
  const std::string laterLink = links_.issue(later, t3, "MAIN_TEACHER");
  // A link is 44 characters long and starts with 't'.
  EXPECT_EQ(liveLink.size(), 44u);
  EXPECT_EQ(liveLink.front(), 't');

  EXPECT_EQ(links_.status(doneLink)["state"], "LINK_EXPIRED");
  EXPECT_EQ(links_.status(liveLink)["state"], "OK");
  const auto notYet = links_.status(laterLink);
  EXPECT_EQ(notYet["state"], "LINK_NOT_YET_VALID");
  // Worked: kNow / kMinute floors to whole minutes, 150 are added and the result is turned back
  // into milliseconds; that start less kValidBeforeStart is when the link becomes valid.
  EXPECT_EQ(notYet["validFrom"], isoUtc((kNow / kMinute + 150) * kMinute - JoinLinkService::kValidBeforeStart));
  // Wrong length, wrong leading letter, characters outside a link's alphabet, and a well-formed
  // string that was never issued all read LINK_INVALID.
  for (const char* bad : {"short", "x", "tAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "qAAAAAAAAAAAAAAAAAAAAA", "t has spaces in it!!"}) {
    EXPECT_EQ(links_.status(bad)["state"], "LINK_INVALID") << bad;
  }
  // Revoking every link turns one that read OK into LINK_REVOKED.
  db_.execScript("UPDATE join_links SET revoked = 1");
  EXPECT_EQ(links_.status(liveLink)["state"], "LINK_REVOKED");
}

TEST_F(JoinLinkTest, RedeemingOpensASessionForThatClassAndReplacesTheDevicesSession) {
  const auto [live, teacher] = lesson("toan-4a");
  const auto [soon, soonTeacher] = lesson("tieng-anh-5b");
  const std::string link = links_.issue(live, teacher, "MAIN_TEACHER");

  // The device was signed in as someone else: that session ends with LINK_SWITCH.
  const auto other = signIn_.login({"demo", "tg.minh", "phieu-2026", "WEB", "desktop", "127.0.0.1", device("pc")});
  // This account's first sign-in requires a new password; completing it gives the session that the
  // redemption will replace.
  ASSERT_EQ(other.result["status"], "PASSWORD_CHANGE_REQUIRED");
  const std::string otherToken = *signIn_.completeFirstPassword(other.result["passwordChangeTicket"], "Hoctot-2026",
                                                                device("pc").keyHash).sessionToken;

  // The hash of the current token identifies the device's existing session so it can be replaced.
  auto outcome = links_.redeem(link, device("pc"), sha256Hex(otherToken), "desktop", "127.0.0.1");
  ASSERT_TRUE(std::holds_alternative<JoinLinkRedeemed>(outcome));
  const auto& redeemed = std::get<JoinLinkRedeemed>(outcome);
  EXPECT_EQ(redeemed.result["destination"], "CLASS");
  EXPECT_EQ(redeemed.result["replacedFullName"], "Trần Văn Minh");
  EXPECT_EQ(redeemed.result["target"]["sessionId"], live);
  EXPECT_EQ(redeemed.result["target"]["role"], "MAIN_TEACHER");
  EXPECT_EQ(redeemed.result["viewer"]["fullName"], "Nguyễn Thị Lan");
  EXPECT_EQ(signIn_.signedOutReasonOf(sha256Hex(otherToken), kDesktopSurface), "LINK_SWITCH");
  const auto session = signIn_.sessionOf(sha256Hex(redeemed.sessionToken), kDesktopSurface);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->classSessionId, live);

  // Again on the same device: the same person's session of the same class is kept.
  auto again = links_.redeem(link, device("pc"), sha256Hex(redeemed.sessionToken), "desktop", "127.0.0.1");
  EXPECT_TRUE(std::get<JoinLinkRedeemed>(again).result["reused"].get<bool>());
  EXPECT_TRUE(signIn_.sessionOf(sha256Hex(redeemed.sessionToken), kDesktopSurface));

  // Before the class opens the teacher goes to preparation.
  const auto prep = links_.redeem(links_.issue(soon, soonTeacher, "MAIN_TEACHER"), device("pc"), std::nullopt, "desktop", "127.0.0.1");
  EXPECT_EQ(std::get<JoinLinkRedeemed>(prep).result["destination"], "PREP");
}

TEST_F(JoinLinkTest, ALinkKeepsToTheSchoolsDeviceLimitAsASignInDoes) {
  const auto [live, teacher] = lesson("toan-4a");
  const std::string link = links_.issue(live, teacher, "MAIN_TEACHER");
  // Two devices by password fill the demo school's limit of two.
  for (const char* name : {"laptop", "tablet"}) {
    // Password sign-ins on two devices fill the school's limit of two.
    ASSERT_EQ(signIn_.login({"demo", "gv.lan", "Lop4A-Norvanta", "WEB", "desktop", "127.0.0.1", device(name)}).result["status"], "OK");
  }
  auto third = links_.redeem(link, device("library-pc"), std::nullopt, "desktop", "127.0.0.1");
  ASSERT_TRUE(std::holds_alternative<JoinLinkRefusal>(third));
  EXPECT_EQ(std::get<JoinLinkRefusal>(third).reason, "DEVICE_LIMIT_REACHED");
  EXPECT_EQ(std::get<JoinLinkRefusal>(third).target["sessionId"], live);
  // Still two distinct devices with live sessions, so the refused redemption opened nothing.
  auto liveDevices = db_.prepare("SELECT COUNT(DISTINCT device_id) FROM sessions WHERE revoked_at IS NULL");
  liveDevices.step();
  EXPECT_EQ(liveDevices.integer(0), 2);
  // A device already in takes the link.
  EXPECT_TRUE(std::holds_alternative<JoinLinkRedeemed>(links_.redeem(link, device("tablet"), std::nullopt, "desktop", "127.0.0.1")));

  // Links alone count as well: the next two devices fill the limit, the third is refused.
  db_.execScript("UPDATE sessions SET revoked_at = 1, revoked_reason = 'LOGOUT'");
  for (const char* name : {"pc-1", "pc-2"}) {
    EXPECT_TRUE(std::holds_alternative<JoinLinkRedeemed>(links_.redeem(link, device(name), std::nullopt, "desktop", "127.0.0.1")));
  }
  EXPECT_EQ(std::get<JoinLinkRefusal>(links_.redeem(link, device("pc-3"), std::nullopt, "desktop", "127.0.0.1")).reason,
            "DEVICE_LIMIT_REACHED");
}

TEST_F(JoinLinkTest, RefusalsNameTheSessionExceptForAnUnknownLink) {
  const auto [done, teacher] = lesson("tieng-viet-4a");
  auto expired = links_.redeem(links_.issue(done, teacher, "MAIN_TEACHER"), device("pc"), std::nullopt, "desktop", "1.2.3.4");
  ASSERT_TRUE(std::holds_alternative<JoinLinkRefusal>(expired));
  EXPECT_EQ(std::get<JoinLinkRefusal>(expired).reason, "LINK_EXPIRED");
  // A refusal for a known link still names its lesson in target.
  EXPECT_EQ(std::get<JoinLinkRefusal>(expired).target["subjectName"], "Tiếng Việt");

  // The right shape but never issued: refused twenty times with a null target, so it points at no
  // session.
  const std::string unknown = "t" + std::string(43, 'Q');
  for (int i = 0; i < 20; ++i) {
    auto refused = links_.redeem(unknown, device("pc"), std::nullopt, "desktop", "1.2.3.4");
    EXPECT_EQ(std::get<JoinLinkRefusal>(refused).reason, "LINK_INVALID");
    EXPECT_TRUE(std::get<JoinLinkRefusal>(refused).target.is_null());
  }
  // Guessing links is slowed down per address.
  EXPECT_EQ(std::get<JoinLinkRefusal>(links_.redeem(unknown, device("pc"), std::nullopt, "desktop", "1.2.3.4")).reason, "RATE_LIMITED");
}
