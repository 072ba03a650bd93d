/*
 * Loads the demo school from a JSON seed file into the database once, and lays its timetable out
 * again on every call. seedDemoSchool collects the accounts for the summary even when the school
 * already exists. Only when no school has the seed's code does it insert the school, accounts,
 * classes, students and subjects in one transaction. It then always calls layOutDemoTimetable.
 * That function deletes lessons ending today or later and inserts today's and the next seven days'
 * lessons, with ids derived from slot keys.
 */
#include "school/demo_seed.h"

#include <fstream>
#include <map>
#include <stdexcept>

#include "auth/passwords.h"
#include "auth/vietnamese_text.h"
#include "util/random_ids.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

constexpr Millis kMinute = 60 * 1000;
constexpr Millis kDay = 24 * 60 * kMinute;

// Throws when the file cannot be opened; json::parse throws on malformed JSON.
json readSeed(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read the demo seed " + file.string());
  return json::parse(in);
}

// Anything but a string (missing, null, a number) becomes an empty string, which the subject loop
// reads as no assistant.
std::string nullableText(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

DemoSummary seedDemoSchool(Database& db, const std::filesystem::path& seedFile, Millis now) {
  const json seed = readSeed(seedFile);
  DemoSummary summary;
  summary.schoolCode = seed.at("school").at("code").get<std::string>();
  // Usernames and plain passwords are gathered before the existence check, so the summary lists
  // them on every start, not only the first.
  for (const auto& a : seed.at("accounts")) {
    summary.accounts.push_back({a.at("username"), a.at("password"), a.value("mustChangePassword", false)});
  }

  auto exists = db.prepare("SELECT id FROM schools WHERE code = ?");
  exists.bind(1, summary.schoolCode);
  // The school code alone decides: if a school with that code exists, nothing in this block runs,
  // even when the seed's accounts or classes differ from the stored ones.
  if (!exists.step()) {
    Database::Transaction tx(db);
    const json& school = seed.at("school");
    db.prepare("INSERT INTO schools (code, name, logo_url, time_zone, max_devices) VALUES (?, ?, ?, ?, ?)")
        .bindAll({summary.schoolCode, school.at("name").get<std::string>(),
                  school.at("logoUrl").is_string() ? SqlValue(school.at("logoUrl").get<std::string>()) : SqlValue(nullptr),
                  school.at("timeZone").get<std::string>(), school.at("maxDevices").get<int64_t>()})
        .run();
    // The new school's id is read back by its code.
    auto idRow = db.prepare("SELECT id FROM schools WHERE code = ?");
    idRow.bind(1, summary.schoolCode);
    idRow.step();
    const int64_t schoolId = idRow.integer(0);

    std::map<std::string, std::string> accountIds;
    for (const auto& a : seed.at("accounts")) {
      // Each username maps to its new id so subjects can name teachers by username.
      const std::string id = newUuidV7(now);
      accountIds[a.at("username")] = id;
      db.prepare("INSERT INTO accounts (id, school_id, username, full_name, given_name, gender, kind, roles, "
                 "password_hash, must_change_password) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .bindAll({id, schoolId, a.at("username").get<std::string>(), a.at("fullName").get<std::string>(),
                    adultGivenName(a.at("fullName").get<std::string>()), nullableText(a.value("gender", json())),
                    a.at("kind").get<std::string>(), a.value("roles", json::array()).dump(),
                    hashPassword(a.at("password").get<std::string>()), int64_t{a.value("mustChangePassword", false)}})
          .run();
    }
    for (const auto& c : seed.at("classes")) {
      const std::string classId = c.at("id");
      db.prepare("INSERT INTO classes (id, school_id, name, grade) VALUES (?, ?, ?, ?)")
          .bindAll({classId, schoolId, c.at("name").get<std::string>(), c.at("grade").get<int64_t>()})
          .run();
      // Each student is a positional pair: index 0 is the full name, index 1 the gender.
      for (const auto& s : c.at("students")) {
        db.prepare("INSERT INTO students (id, class_id, full_name, gender) VALUES (?, ?, ?, ?)")
            .bindAll({newUuidV7(now), classId, s.at(0).get<std::string>(), s.at(1).get<std::string>()})
            .run();
      }
    }
    for (const auto& s : seed.at("subjects")) {
      const auto assistant = nullableText(s.value("assistant", json()));
      // accountIds.at throws for a mainTeacher or assistant username missing from the accounts
      // list, before commit is reached.
      db.prepare("INSERT INTO subjects (id, class_id, name, language, main_teacher_id, assistant_id) VALUES (?, ?, ?, ?, ?, ?)")
          .bindAll({s.at("id").get<std::string>(), s.at("classId").get<std::string>(), s.at("name").get<std::string>(),
                    s.value("language", std::string("VI")), accountIds.at(s.at("mainTeacher")),
                    assistant.empty() ? SqlValue(nullptr) : SqlValue(accountIds.at(assistant))})
          .run();
    }
    tx.commit();
    summary.loaded = true;
  }
  // Runs whether or not the school was just loaded, so lessons follow the current day at each
  // start.
  layOutDemoTimetable(db, seed, now);
  return summary;
}

void layOutDemoTimetable(Database& db, const json& seed, Millis now) {
  const auto offset = fixedZoneOffset(seed.at("school").at("timeZone").get<std::string>());
  if (!offset) throw std::runtime_error("unknown school time zone");
  // The zone offset counts minutes; e.g. an offset of +60 gives 3,600,000 ms.
  const Millis offsetMs = offset->count() * kMinute;
  // Midnight of the school's today, in UTC milliseconds.
  const Millis localNow = now + offsetMs;
  // The double modulo floors even for instants before 1970. E.g. localNow = -1 ms gives ((-1 %
  // kDay) + kDay) % kDay = kDay - 1, so todayStart = -kDay - offsetMs.
  const Millis todayStart = localNow - ((localNow % kDay) + kDay) % kDay - offsetMs;
  // todayStart + offsetMs is a whole multiple of kDay, so the division is exact even for negative
  // values.
  const int64_t todayIndex = (todayStart + offsetMs) / kDay;     // days since 1970-01-01 (a Thursday)
  // Adding 4 moves day 0, a Thursday, to weekday 4. E.g. todayIndex 3 gives (3 + 4) % 7 = 0, a
  // Sunday.
  const int todayWeekday = static_cast<int>(((todayIndex + 4) % 7 + 7) % 7);  // 0 = Sunday

  Database::Transaction tx(db);
  // Lessons from today on are the demo's own and are laid out afresh; past ones stay.
  db.prepare("DELETE FROM lessons WHERE ends_at >= ?").bind(1, todayStart).run();
  // A slot keeps its id when the server starts again the same day, so a class session that
  // is going on stays the same session (its realtime numbers and anything keyed by it carry on).
  auto insert = [&](const std::string& slot, const std::string& subject, const std::string& title, Millis start,
                    Millis minutes, const json& channel = nullptr, const json& held = nullptr) {
    const std::string id = stableUuid(slot);
    db.prepare("INSERT INTO lessons (id, subject_id, title, starts_at, ends_at, channel_name, held) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bindAll({id, subject, title, start, start + minutes * kMinute,
                  channel.is_string() ? SqlValue(channel.get<std::string>()) : SqlValue(nullptr),
                  held.is_boolean() ? SqlValue(int64_t{held.get<bool>()}) : SqlValue(nullptr)})
        .run();
    return id;
  };
  int ordinal = 0;
  for (const auto& l : seed.at("timetable").at("today")) {
    // The key holds the local day index and the lesson's position in the seed's today list.
    // Reordering that list therefore changes which id each lesson gets.
    const std::string slot = "today|" + std::to_string(todayIndex) + "|" + std::to_string(ordinal++);
    // Whole minutes, so times read cleanly.
    const Millis start = (now / kMinute + l.at("startOffsetMinutes").get<int64_t>()) * kMinute;
    const std::string id = insert(slot, l.at("subject"), l.at("title"), start, l.at("durationMinutes").get<int64_t>(),
                                  l.value("channel", json()), l.value("held", json()));
    if (const auto record = l.find("record"); record != l.end()) {
      // A session the demo school held earlier today, with its attendance and stars.
      db.prepare("INSERT INTO session_records (session_id, status, total_students, present, stars_total, roster_total) "
                 "SELECT ?, 'COMPLETED', COUNT(*), ?, ?, COUNT(*) FROM students st JOIN subjects su ON su.class_id = st.class_id "
                 "WHERE su.id = ?")
          .bindAll({id, record->at("present").get<int64_t>(), record->at("stars").get<int64_t>(), l.at("subject").get<std::string>()})
          .run();
    }
  }
  // Days 1 to 7 after today. Today's own weekday recurs on day 7, so a slot for today's weekday is
  // laid a week ahead, not today.
  for (int day = 1; day <= 7; ++day) {
    const int weekday = (todayWeekday + day) % 7;
    int weeklyOrdinal = 0;
    for (const auto& slot : seed.at("timetable").at("weekly")) {
      // The ordinal advances before the weekday filter, so a slot's key depends on its position in
      // the whole weekly list, not among that day's slots.
      const std::string slotKey = "weekly|" + std::to_string(todayIndex + day) + "|" + std::to_string(weeklyOrdinal++);
      if (slot.at("weekday").get<int>() != weekday) continue;
      const std::string start = slot.at("start");
      // start is read as "HH:MM"; e.g. "08:45" gives 8 * 60 + 45 = 525 minutes.
      const Millis minutes = std::stoi(start.substr(0, 2)) * 60 + std::stoi(start.substr(3, 2));
      // With a fixed offset, todayStart + day * kDay is local midnight of that day as a UTC
      // instant.
      insert(slotKey, slot.at("subject"), slot.at("title"), todayStart + day * kDay + minutes * kMinute,
             slot.at("durationMinutes").get<int64_t>());
    }
  }
  tx.commit();
}

}  // namespace norvanta::server
