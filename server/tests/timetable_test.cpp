/*
 * Tests the timetable rules and service: the pure functions that decide when a lesson may be
 * entered and when its session closes, the school-day arithmetic at a fixed 7×60-minute offset,
 * the placing of the seed's demo slots around any start time, and the Timetable queries over a
 * seeded in-memory database. The fixture seeds at noon of the test day and reads now_ through its
 * clock, and one test reseeds at other hours to show that lessons are moved rather than recreated.
 * Results are checked through the JSON the service returns, and through the error codes held in
 * roomEntry's variant.
 */
#include "demo_school/demo_seed.h"
#include "school/entry_rules.h"
#include "school/timetable.h"
#include "store/migrations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace norvanta::server;
using nlohmann::json;

namespace {
constexpr Millis kMin = 60'000;
// Noon at +07:00, the same offset the school-day functions are given below.
const Millis kNoon = *parseIso("2026-12-14T12:00:00+07:00");
}  // namespace

TEST(EntryRules, OpeningWindowAndClosingGrace) {
  // Start, scheduled end, and an optional time the lesson was ended early.
  const LessonTimes lesson{kNoon, kNoon + 45 * kMin, std::nullopt};
  struct Case {
    Millis at;
    const char* entry;
    const char* status;
  };
  // Entry is open from 15 minutes before the start until 30 minutes after the scheduled end, the
  // upper bound excluded; the status turns DONE at the scheduled end, while entry stays open.
  const std::vector<Case> cases = {
      {kNoon - 16 * kMin, "NOT_YET", "UPCOMING"},
      {kNoon - 15 * kMin, "OPEN", "UPCOMING"},  // opens 15 minutes before the start
      {kNoon, "OPEN", "ONGOING"},
      {kNoon + 45 * kMin, "OPEN", "DONE"},      // past the end, still enterable
      {kNoon + 75 * kMin - 1, "OPEN", "DONE"},
      {kNoon + 75 * kMin, "ENDED", "DONE"},     // closed 30 minutes after the end
  };
  for (const auto& c : cases) {
    // The streamed value is the case's minute offset from the start, e.g. -16 for the first case.
    EXPECT_EQ(entryStateOf(lesson, c.at), c.entry) << (c.at - kNoon) / kMin;
    EXPECT_EQ(lessonStatusOf(lesson, c.at), c.status) << (c.at - kNoon) / kMin;
  }
  const LessonTimes endedEarly{kNoon, kNoon + 45 * kMin, kNoon + 20 * kMin};
  // Ending early closes entry from that moment, well before the usual end plus 30 minutes, yet
  // entry was still open before it.
  EXPECT_EQ(entryStateOf(endedEarly, kNoon + 25 * kMin), "ENDED");
  EXPECT_EQ(lessonStatusOf(endedEarly, kNoon + 25 * kMin), "DONE");
  EXPECT_EQ(entryStateOf(endedEarly, kNoon + 10 * kMin), "OPEN");

  // The session closes (its board with it) when the entry ends: by time, or when ended.
  EXPECT_EQ(closedAtOf(lesson, kNoon + 75 * kMin - 1), std::nullopt);
  // Once closed, the result is the closing instant, not the time asked about: at 600 minutes past
  // the start it is still the start plus 75 minutes.
  EXPECT_EQ(closedAtOf(lesson, kNoon + 75 * kMin), kNoon + 75 * kMin);
  EXPECT_EQ(closedAtOf(lesson, kNoon + 600 * kMin), kNoon + 75 * kMin);
  EXPECT_EQ(closedAtOf(endedEarly, kNoon + 10 * kMin), std::nullopt);
  // An early end closes the session at the recorded end time itself.
  EXPECT_EQ(closedAtOf(endedEarly, kNoon + 25 * kMin), kNoon + 20 * kMin);
}

// Today's demo slots of the seed, at any hour the server may start.
TEST(DemoDay, EveryStartGivesADoneALiveAndALaterLessonWithinTheSchoolDay) {
  std::ifstream in(std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json");
  const json seed = json::parse(in);
  std::vector<DemoSlot> slots;
  // Each seed slot is an offset from the start time and a duration, both in minutes.
  for (const auto& l : seed["timetable"]["today"]) slots.push_back({l["startOffsetMinutes"].get<int64_t>(), l["durationMinutes"].get<int64_t>()});
  const int hcm = 7 * 60;
  struct Case {
    const char* at;
    bool wholeMinutes;
  };
  // Starts a few seconds or minutes from either midnight are not checked for whole-minute starts;
  // every other check holds for all cases.
  const std::vector<Case> cases = {
      {"2026-12-14T00:00:20+07:00", false}, {"2026-12-14T00:05:00+07:00", false}, {"2026-12-14T01:08:00+07:00", true},
      {"2026-12-14T03:20:45+07:00", true},  {"2026-12-14T12:00:00+07:00", true}, {"2026-12-14T20:50:00+07:00", true},
      {"2026-12-14T23:50:00+07:00", true},  {"2026-12-14T23:59:50+07:00", false},
  };
  for (const auto& c : cases) {
    const Millis now = *parseIso(c.at);
    const SchoolDay day = schoolDayOf(now, hcm);
    const auto placed = placeDemoDay(slots, now, day.start, day.end);
    ASSERT_EQ(placed.size(), slots.size()) << c.at;
    std::multiset<std::string> statuses;
    for (size_t i = 0; i < slots.size(); ++i) {
      const LessonTimes times{placed[i].startsAt, placed[i].endsAt, std::nullopt};
      // Every slot must stay on the same school date as the start time, inside the day's end and
      // with positive length.
      EXPECT_EQ(schoolDayOf(times.startsAt, hcm).date, "2026-12-14") << c.at << " slot " << i;
      EXPECT_LE(times.endsAt, day.end) << c.at << " slot " << i;
      EXPECT_LT(times.startsAt, times.endsAt) << c.at << " slot " << i;
      if (c.wholeMinutes) {
        EXPECT_EQ(times.startsAt % kMin, 0) << c.at << " slot " << i;
      }
      // The status each slot must show follows from the seed alone: a slot that ended by offset 0
      // is DONE, one that began by then is ONGOING, the rest are UPCOMING. For example, an offset
      // of -10 minutes with a positive duration ending after 0 is ONGOING.
      const char* seedStatus = slots[i].startOffsetMinutes + slots[i].durationMinutes <= 0 ? "DONE"
                               : slots[i].startOffsetMinutes <= 0                          ? "ONGOING"
                                                                                           : "UPCOMING";
      EXPECT_EQ(lessonStatusOf(times, now), seedStatus) << c.at << " slot " << i;
      if (i > 0) {
        EXPECT_LE(placed[i - 1].startsAt, times.startsAt) << c.at << " keeps the seed's order";
      }
    }
  }
  // Where the seed's day fits, its offsets are kept as they are.
  const Millis noon = *parseIso("2026-12-14T12:00:30+07:00");
  const auto kept = placeDemoDay(slots, noon, schoolDayOf(noon, hcm).start, schoolDayOf(noon, hcm).end);
  // Now is 30 seconds past noon, yet slot 2 starts exactly ten minutes before noon: its offset is
  // kept and the seconds are dropped.
  EXPECT_EQ(kept[2].startsAt, kNoon - 10 * kMin);
  EXPECT_EQ(kept[5].endsAt, kNoon + 190 * kMin);
}

TEST(EntryRules, SchoolDaysAroundMidnight) {
  const int hcm = 7 * 60;
  EXPECT_EQ(schoolDayOf(*parseIso("2026-12-14T23:59:59+07:00"), hcm).date, "2026-12-14");
  EXPECT_EQ(schoolDayOf(*parseIso("2026-12-15T00:00:00+07:00"), hcm).date, "2026-12-15");
  // 17:30 UTC is already 00:30 the next day at this offset.
  EXPECT_EQ(schoolDayOf(*parseIso("2026-12-14T17:30:00Z"), hcm).date, "2026-12-15");  // 00:30 in Hà Nội
  const auto day = schoolDayFromDate("2026-12-15", hcm);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->start, *parseIso("2026-12-15T00:00:00+07:00"));
  // A school day is exactly 24 hours from its midnight.
  EXPECT_EQ(day->end - day->start, 24 * 60 * kMin);
  // Only the ISO date form is accepted; other forms give nothing.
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
    // The first matching row's id, as text.
    return row.text(0);
  }
  Millis now_ = kNoon;
  Database db_{":memory:"};
  Clock clock_;
  Timetable timetable_{db_, clock_};
};

TEST_F(TimetableTest, TheDemoDayHasADoneALiveAndASoonLesson) {
  // Neither a date nor the second option is given, so the day is the clock's current one.
  const auto day = timetable_.myDay(account("gv.lan"), std::nullopt, std::nullopt);
  ASSERT_TRUE(day);
  EXPECT_EQ((*day)["date"], "2026-12-14");
  EXPECT_TRUE((*day)["enrolled"].get<bool>());
  std::vector<std::string> states;
  for (const auto& lesson : (*day)["lessons"]) states.push_back(lesson["subjectName"].get<std::string>() + ":" + lesson["entry"]["state"].get<std::string>());
  // The seed's six lessons in time order; at noon the third is the live one.
  EXPECT_EQ(states, (std::vector<std::string>{"Tiếng Anh:ENDED", "Tiếng Việt:ENDED", "Toán:OPEN", "Tiếng Anh:NOT_YET",
                                               "Toán:NOT_YET", "Khoa học:NOT_YET"}));
  const auto& live = (*day)["lessons"][2];
  EXPECT_EQ(live["role"], "MAIN_TEACHER");
  // Its start, 11:50, is the ten-minute-early slot placed above, shown on the school's clock.
  EXPECT_EQ(live["startTime"], "11:50");
  // Only a held or live lesson has a session id to enter.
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
  // A channel lesson is reached by its channel session id instead of a room.
  const auto clubEntry = timetable_.roomEntry(account("gv.lan"), std::nullopt, club["channelSessionId"].get<std::string>(), std::nullopt);
  EXPECT_EQ(std::get<json>(clubEntry)["state"], "NOT_YET");
  EXPECT_EQ(std::get<json>(clubEntry)["startsAt"], club["startsAt"]);
  EXPECT_FALSE((*day)["next"].is_null());  // tomorrow's first lesson

  // Someone else's day holds only their subjects; a bad date is refused.
  EXPECT_EQ(timetable_.myDay(account("tg.minh"), std::nullopt, std::nullopt)->at("lessons").size(), 5u);
  // A date in another form gives no day at all.
  EXPECT_FALSE(timetable_.myDay(account("gv.lan"), std::string("14/12"), std::nullopt));
}

TEST_F(TimetableTest, StartingAgainTheSameDayMovesTodaysLessonsAndKeepsThem) {
  const auto ids = [&] {
    std::vector<std::string> out;
    auto rows = db_.prepare("SELECT id FROM lessons ORDER BY id");
    while (rows.step()) out.push_back(rows.text(0));
    return out;
  };
  // Started again at 01:08 the same day (the fixture started at noon); then a board is opened
  // on the live session and the earlier lesson has its record.
  const Millis night = *parseIso("2026-12-14T01:08:00+07:00");
  // Reseeds the same day at 01:08, fixing the set of lesson ids the later reseeds must keep.
  seedDemoSchool(db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", night);
  const auto before = ids();
  // Puts a board on the lesson live at 01:08, so the board can be followed as its lesson is moved.
  db_.execScript("INSERT INTO boards (id, session_id, kind, created_at) SELECT 'b1', id, 'BOARD', 0 FROM lessons "
                 "WHERE title = 'Phân số bằng nhau'");
  for (const char* later : {"2026-12-14T01:45:00+07:00", "2026-12-14T23:50:00+07:00"}) {
    now_ = *parseIso(later);
    // Reseeding later the same day moves today's lessons to the new time: the board's lesson is
    // still the one covering now, no lesson id changes, and the one session record is neither lost
    // nor duplicated.
    seedDemoSchool(db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", now_);
    EXPECT_EQ(ids(), before) << later;
    auto kept = db_.prepare("SELECT COUNT(*) FROM boards b JOIN lessons l ON l.id = b.session_id "
                            "WHERE l.starts_at <= ?1 AND ?1 < l.ends_at");
    kept.bind(1, now_).step();
    EXPECT_EQ(kept.integer(0), 1) << later << ": the board's session is the live one";
    auto records = db_.prepare("SELECT COUNT(*) FROM session_records");
    records.step();
    EXPECT_EQ(records.integer(0), 1) << later;
    std::multiset<std::string> statuses;
    const auto day = timetable_.myDay(account("gv.lan"), std::nullopt, std::nullopt);
    for (const auto& lesson : day->at("lessons")) {
      EXPECT_EQ(lesson["date"], "2026-12-14") << later;
      statuses.insert(lesson["status"].get<std::string>());
    }
    // At every start the day again has two finished lessons, one live and three to come.
    EXPECT_EQ(statuses, (std::multiset<std::string>{"DONE", "DONE", "ONGOING", "UPCOMING", "UPCOMING", "UPCOMING"})) << later;
  }
  // The next day lays out that day; yesterday's lessons stay as they were.
  now_ = *parseIso("2026-12-15T10:00:00+07:00");
  seedDemoSchool(db_, std::string(NORVANTA_SOURCE_DIR) + "/server/demo/school.json", now_);
  auto yesterday = db_.prepare("SELECT COUNT(*) FROM lessons WHERE starts_at < ?");
  yesterday.bind(1, schoolDayOf(now_, 7 * 60).start).step();
  // The previous day's six lessons stay where they were, before today's start.
  EXPECT_GE(yesterday.integer(0), 6);
  EXPECT_EQ(timetable_.myDay(account("gv.lan"), std::nullopt, std::nullopt)->at("lessons").size(), 6u);
}

TEST_F(TimetableTest, RoomEntryAndRecords) {
  // The room is named by its slug; the live maths lesson is open with its assistant shown.
  const auto entry = timetable_.roomEntry(account("gv.lan"), std::string("toan-4a"), std::nullopt, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<json>(entry));
  EXPECT_EQ(std::get<json>(entry)["state"], "OPEN");
  EXPECT_EQ(std::get<json>(entry)["session"]["status"], "OPEN");
  EXPECT_EQ(std::get<json>(entry)["assistant"]["fullName"], "Trần Văn Minh");

  // A known room the account does not teach in is forbidden; an unknown slug is not found.
  EXPECT_EQ(std::get<std::string>(timetable_.roomEntry(account("tg.minh"), std::string("tieng-viet-4a"), std::nullopt, std::nullopt)), "ROOM_FORBIDDEN");
  EXPECT_EQ(std::get<std::string>(timetable_.roomEntry(account("gv.lan"), std::string("nope"), std::nullopt, std::nullopt)), "NOT_FOUND");

  const auto done = timetable_.roomEntry(account("gv.lan"), std::string("tieng-viet-4a"), std::nullopt, std::nullopt);
  const auto& ended = std::get<json>(done);
  EXPECT_EQ(ended["state"], "ENDED");
  const auto record = timetable_.sessionRecord(account("gv.lan"), ended["session"]["id"], std::nullopt);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["header"]["status"], "COMPLETED");
  // The ended lesson's record counts 23 present of a roster of 25.
  EXPECT_EQ((*record)["summary"]["present"], 23);
  EXPECT_EQ((*record)["summary"]["rosterTotal"], 25);
  // A teacher outside the class gets no record.
  EXPECT_FALSE(timetable_.sessionRecord(account("tg.minh"), ended["session"]["id"], std::nullopt));  // not their class
}
