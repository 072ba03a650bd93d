#include "school/demo_seed.h"
#include "school/entry_rules.h"
#include "school/timetable.h"
#include "store/migrations.h"

#include <gtest/gtest.h>

using namespace norvanta::server;
using nlohmann::json;

namespace {
constexpr Millis kMin = 60'000;
const Millis kNoon = *parseIso("2026-12-14T12:00:00+07:00");
}  // namespace

TEST(EntryRules, OpeningWindowAndClosingGrace) {
  const LessonTimes lesson{kNoon, kNoon + 45 * kMin, std::nullopt};
  struct Case {
    Millis at;
    const char* entry;
    const char* status;
  };
  const std::vector<Case> cases = {
      {kNoon - 16 * kMin, "NOT_YET", "UPCOMING"},
      {kNoon - 15 * kMin, "OPEN", "UPCOMING"},  // opens 15 minutes before the start
      {kNoon, "OPEN", "ONGOING"},
      {kNoon + 45 * kMin, "OPEN", "DONE"},      // past the end, still enterable
      {kNoon + 75 * kMin - 1, "OPEN", "DONE"},
      {kNoon + 75 * kMin, "ENDED", "DONE"},     // closed 30 minutes after the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entryStateOf(lesson, c.at), c.entry) << (c.at - kNoon) / kMin;
    EXPECT_EQ(lessonStatusOf(lesson, c.at), c.status) << (c.at - kNoon) / kMin;
  }
  const LessonTimes endedEarly{kNoon, kNoon + 45 * kMin, kNoon + 20 * kMin};
  EXPECT_EQ(entryStateOf(endedEarly, kNoon + 25 * kMin), "ENDED");
  EXPECT_EQ(lessonStatusOf(endedEarly, kNoon + 25 * kMin), "DONE");
  EXPECT_EQ(entryStateOf(endedEarly, kNoon + 10 * kMin), "OPEN");
}

TEST(EntryRules, SchoolDaysAroundMidnight) {
  const int hcm = 7 * 60;
  EXPECT_EQ(schoolDayOf(*parseIso("2026-12-14T23:59:59+07:00"), hcm).date, "2026-12-14");
  EXPECT_EQ(schoolDayOf(*parseIso("2026-12-15T00:00:00+07:00"), hcm).date, "2026-12-15");
  EXPECT_EQ(schoolDayOf(*parseIso("2026-12-14T17:30:00Z"), hcm).date, "2026-12-15");  // 00:30 in Hà Nội
  const auto day = schoolDayFromDate("2026-12-15", hcm);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->start, *parseIso("2026-12-15T00:00:00+07:00"));
  EXPECT_EQ(day->end - day->start, 24 * 60 * kMin);
  EXPECT_FALSE(schoolDayFromDate("15/12/2026", hcm));
  EXPECT_EQ(schoolClockText(*parseIso("2026-12-14T17:05:00Z"), hcm), "00:05");
}

class TimetableTest : public testing::Test {
 protected:
  TimetableTest() : clock_([this] { return now_; }) {
    migrate(db_);
    seedDemoSchool(db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", kNoon);
  }
  std::string account(const std::string& username) {
    auto row = db_.prepare("SELECT id FROM accounts WHERE username = ?");
    row.bind(1, username).step();
    return row.text(0);
  }
  Millis now_ = kNoon;
  Database db_{":memory:"};
  Clock clock_;
  Timetable timetable_{db_, clock_};
};

TEST_F(TimetableTest, TheDemoDayHasADoneALiveAndASoonLesson) {
  const auto day = timetable_.myDay(account("gv.lan"), std::nullopt, std::nullopt);
  ASSERT_TRUE(day);
  EXPECT_EQ((*day)["date"], "2026-12-14");
  EXPECT_TRUE((*day)["enrolled"].get<bool>());
  std::vector<std::string> states;
  for (const auto& lesson : (*day)["lessons"]) states.push_back(lesson["subjectName"].get<std::string>() + ":" + lesson["entry"]["state"].get<std::string>());
  EXPECT_EQ(states, (std::vector<std::string>{"Tiếng Anh:ENDED", "Tiếng Việt:ENDED", "Toán:OPEN", "Tiếng Anh:NOT_YET",
                                               "Toán:NOT_YET", "Khoa học:NOT_YET"}));
  const auto& live = (*day)["lessons"][2];
  EXPECT_EQ(live["role"], "MAIN_TEACHER");
  EXPECT_EQ(live["startTime"], "11:50");
  EXPECT_FALSE(live["entry"]["sessionId"].is_null());
  EXPECT_EQ((*day)["lessons"][5]["role"], "ASSISTANT");
  EXPECT_EQ(live["source"], "SCHOOL");
  EXPECT_TRUE(live["channelSessionId"].is_null());

  // Partner-channel sessions: their own id, the channel's name; one was never held, so it has
  // no session to review.
  const auto& notHeld = (*day)["lessons"][0];
  EXPECT_EQ(notHeld["source"], "CHANNEL");
  EXPECT_EQ(notHeld["channelName"], "CLB Tiếng Anh Norvanta");
  EXPECT_TRUE(notHeld["entry"]["sessionId"].is_null());
  const auto& club = (*day)["lessons"][4];
  EXPECT_FALSE(club["channelSessionId"].is_null());
  const auto clubEntry = timetable_.roomEntry(account("gv.lan"), std::nullopt, club["channelSessionId"].get<std::string>());
  EXPECT_EQ(std::get<json>(clubEntry)["state"], "NOT_YET");
  EXPECT_EQ(std::get<json>(clubEntry)["startsAt"], club["startsAt"]);
  EXPECT_FALSE((*day)["next"].is_null());  // tomorrow's first lesson

  // Someone else's day holds only their subjects; a bad date is refused.
  EXPECT_EQ(timetable_.myDay(account("tg.minh"), std::nullopt, std::nullopt)->at("lessons").size(), 5u);
  EXPECT_FALSE(timetable_.myDay(account("gv.lan"), std::string("14/12"), std::nullopt));
}

TEST_F(TimetableTest, RoomEntryAndRecords) {
  const auto entry = timetable_.roomEntry(account("gv.lan"), std::string("toan-4a"), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<json>(entry));
  EXPECT_EQ(std::get<json>(entry)["state"], "OPEN");
  EXPECT_EQ(std::get<json>(entry)["session"]["status"], "OPEN");
  EXPECT_EQ(std::get<json>(entry)["assistant"]["fullName"], "Trần Văn Minh");

  EXPECT_EQ(std::get<std::string>(timetable_.roomEntry(account("tg.minh"), std::string("tieng-viet-4a"), std::nullopt)), "ROOM_FORBIDDEN");
  EXPECT_EQ(std::get<std::string>(timetable_.roomEntry(account("gv.lan"), std::string("nope"), std::nullopt)), "NOT_FOUND");

  const auto done = timetable_.roomEntry(account("gv.lan"), std::string("tieng-viet-4a"), std::nullopt);
  const auto& ended = std::get<json>(done);
  EXPECT_EQ(ended["state"], "ENDED");
  const auto record = timetable_.sessionRecord(account("gv.lan"), ended["session"]["id"]);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["header"]["status"], "COMPLETED");
  EXPECT_EQ((*record)["summary"]["present"], 11);
  EXPECT_EQ((*record)["summary"]["rosterTotal"], 12);
  EXPECT_FALSE(timetable_.sessionRecord(account("tg.minh"), ended["session"]["id"]));  // not their class
}
