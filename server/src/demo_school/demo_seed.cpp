/*
 * Loads the demo school from a JSON seed and lays its timetable out around `now`. seedDemoSchool
 * inserts the school, accounts, classes, class lists and subjects in one transaction, and only
 * when no school has the seed's code. It then always runs seedStudentAccounts and
 * layOutDemoTimetable, so those two repeat at every start and only add missing rows or move
 * existing ones. placeDemoDay is the pure step that places today's slots. The lessons' ids come
 * from slot keys, so a restart on the same day updates rows instead of replacing them.
 */
#include "demo_school/demo_seed.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "auth/passwords.h"
#include "auth/vietnamese_text.h"
#include "school/entry_rules.h"
#include "util/random_ids.h"

namespace norvanta::server {

using nlohmann::json;

namespace {

constexpr Millis kMinute = 60 * 1000;
constexpr Millis kDay = 24 * 60 * kMinute;

json readSeed(const std::filesystem::path& file) {
  std::ifstream in(file);
  // A missing or unreadable file stops the start here; malformed JSON makes json::parse throw in
  // turn.
  if (!in) throw std::runtime_error("cannot read the demo seed " + file.string());
  return json::parse(in);
}

// Anything but a string (null, a number, or the `json()` default for an absent key) gives the
// empty string, which the callers treat as "none".
std::string nullableText(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

DemoSummary seedDemoSchool(Database& db, const std::filesystem::path& seedFile, Millis now) {
  const json seed = readSeed(seedFile);
  DemoSummary summary;
  summary.schoolCode = seed.at("school").at("code").get<std::string>();
  // The account list is built from the seed even when the school already exists, so the caller
  // gets the same usernames and plain passwords at every start.
  for (const auto& a : seed.at("accounts")) {
    summary.accounts.push_back({a.at("username"), a.at("password"), a.value("mustChangePassword", false)});
  }

  auto exists = db.prepare("SELECT id FROM schools WHERE code = ?");
  exists.bind(1, summary.schoolCode);
  // A school row with this code means the fixed rows were loaded before; the whole block is then
  // skipped and `summary.loaded` stays false.
  if (!exists.step()) {
    Database::Transaction tx(db);
    const json& school = seed.at("school");
    db.prepare("INSERT INTO schools (code, name, logo_url, time_zone, max_devices) VALUES (?, ?, ?, ?, ?)")
        .bindAll({summary.schoolCode, school.at("name").get<std::string>(),
                  school.at("logoUrl").is_string() ? SqlValue(school.at("logoUrl").get<std::string>()) : SqlValue(nullptr),
                  school.at("timeZone").get<std::string>(), school.at("maxDevices").get<int64_t>()})
        .run();
    // The insert gives no id, so the id the database assigned is read back by the unique code.
    auto idRow = db.prepare("SELECT id FROM schools WHERE code = ?");
    idRow.bind(1, summary.schoolCode);
    idRow.step();
    const int64_t schoolId = idRow.integer(0);

    // Seed username to the new account id. Subjects below look teachers up here, and `at` throws
    // when a subject names a username the seed's accounts lack.
    std::map<std::string, std::string> accountIds;
    for (const auto& a : seed.at("accounts")) {
      const std::string id = newUuidV7(now);
      accountIds[a.at("username")] = id;
      // Students and adults get their given name from the full name by different rules. Roles are
      // stored as JSON text, `[]` when the seed gives none, and the password flag is stored as 0
      // or 1.
      db.prepare("INSERT INTO accounts (id, school_id, username, full_name, given_name, gender, kind, roles, "
                 "password_hash, must_change_password) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .bindAll({id, schoolId, a.at("username").get<std::string>(), a.at("fullName").get<std::string>(),
                    a.at("kind") == "STUDENT" ? studentGivenName(a.at("fullName").get<std::string>())
                                              : adultGivenName(a.at("fullName").get<std::string>()),
                    nullableText(a.value("gender", json())),
                    a.at("kind").get<std::string>(), a.value("roles", json::array()).dump(),
                    hashPassword(a.at("password").get<std::string>()), int64_t{a.value("mustChangePassword", false)}})
          .run();
    }
    for (const auto& c : seed.at("classes")) {
      const std::string classId = c.at("id");
      db.prepare("INSERT INTO classes (id, school_id, name, grade) VALUES (?, ?, ?, ?)")
          .bindAll({classId, schoolId, c.at("name").get<std::string>(), c.at("grade").get<int64_t>()})
          .run();
      // Each class-list entry is a pair [full name, gender]. These rows have no account yet;
      // seedStudentAccounts links them afterwards.
      for (const auto& s : c.at("students")) {
        db.prepare("INSERT INTO students (id, class_id, full_name, gender) VALUES (?, ?, ?, ?)")
            .bindAll({newUuidV7(now), classId, s.at(0).get<std::string>(), s.at(1).get<std::string>()})
            .run();
      }
    }
    // A subject with no assistant (absent or null) stores NULL; the language defaults to VI.
    for (const auto& s : seed.at("subjects")) {
      const auto assistant = nullableText(s.value("assistant", json()));
      db.prepare("INSERT INTO subjects (id, class_id, name, language, main_teacher_id, assistant_id) VALUES (?, ?, ?, ?, ?, ?)")
          .bindAll({s.at("id").get<std::string>(), s.at("classId").get<std::string>(), s.at("name").get<std::string>(),
                    s.value("language", std::string("VI")), accountIds.at(s.at("mainTeacher")),
                    assistant.empty() ? SqlValue(nullptr) : SqlValue(accountIds.at(assistant))})
          .run();
    }
    tx.commit();
    summary.loaded = true;
  }
  // These two run on every start, including when the school was loaded earlier, so an older
  // database gains student accounts and a fresh timetable.
  seedStudentAccounts(db, seed, now);
  layOutDemoTimetable(db, seed, now);
  return summary;
}

// A name in `named` wins. Otherwise the prefix is followed by the place padded to at least two
// digits: with prefix "p.", place 7 gives "p.07", 12 gives "p.12" and 123 gives "p.123".
std::string demoStudentUsername(const json& studentAccounts, const std::string& fullName, size_t place) {
  if (const auto named = studentAccounts.find("named"); named != studentAccounts.end() && named->contains(fullName)) {
    return named->at(fullName).get<std::string>();
  }
  const std::string number = std::to_string(place);
  return studentAccounts.at("usernamePrefix").get<std::string>() + (number.size() < 2 ? "0" : "") + number;
}

void seedStudentAccounts(Database& db, const json& seed, Millis now) {
  auto schoolRow = db.prepare("SELECT id FROM schools WHERE code = ?");
  schoolRow.bind(1, seed.at("school").at("code").get<std::string>());
  // Without the school row there is nothing to attach accounts to, so nothing is done.
  if (!schoolRow.step()) return;
  const int64_t schoolId = schoolRow.integer(0);

  Database::Transaction tx(db);
  for (const auto& c : seed.at("classes")) {
    const auto accounts = c.find("studentAccounts");
    // Classes without a `studentAccounts` block get no student accounts.
    if (accounts == c.end()) continue;
    const std::string classId = c.at("id");
    const std::string password = accounts->at("password");
    std::optional<std::string> passwordHash;  // hashed once per class, and only when needed
    size_t place = 0;
    for (const auto& s : c.at("students")) {
      // Places count from 1 in class-list order, and a student given a `named` username still uses
      // up a number.
      ++place;
      const std::string fullName = s.at(0);
      const std::string username = demoStudentUsername(*accounts, fullName, place);
      auto known = db.prepare("SELECT id FROM accounts WHERE school_id = ? AND username = ?");
      known.bindAll({schoolId, username});
      std::string accountId;
      // An account that already has this username is reused as it is; its password is not reset.
      if (known.step()) {
        accountId = known.text(0);
      } else {
        // The hash is made only on the first new account of the class, so a restart where every
        // account exists hashes nothing.
        if (!passwordHash) passwordHash = hashPassword(password);
        accountId = newUuidV7(now);
        db.prepare("INSERT INTO accounts (id, school_id, username, full_name, given_name, gender, kind, roles, "
                   "password_hash, must_change_password) VALUES (?, ?, ?, ?, ?, ?, 'STUDENT', '[\"STUDENT\"]', ?, 0)")
            .bindAll({accountId, schoolId, username, fullName, studentGivenName(fullName), s.at(1).get<std::string>(),
                      *passwordHash})
            .run();
      }
      // The class list's row of this student: the one already linked, else the first unlinked
      // row of that name, else a new one.
      auto linked = db.prepare("SELECT 1 FROM students WHERE account_id = ?");
      linked.bind(1, accountId);
      // An account already linked to any class-list row needs nothing more.
      if (linked.step()) continue;
      // Ordering by id makes the pick repeatable: two students with the same name each take the
      // next unlinked row in id order.
      auto unlinked = db.prepare("SELECT id FROM students WHERE class_id = ? AND full_name = ? AND account_id IS NULL "
                                 "ORDER BY id LIMIT 1");
      unlinked.bindAll({classId, fullName});
      if (unlinked.step()) {
        db.prepare("UPDATE students SET account_id = ? WHERE id = ?").bindAll({accountId, unlinked.text(0)}).run();
      } else {
        db.prepare("INSERT INTO students (id, class_id, full_name, gender, account_id) VALUES (?, ?, ?, ?, ?)")
            .bindAll({newUuidV7(now), classId, fullName, s.at(1).get<std::string>(), accountId})
            .run();
      }
    }
  }
  tx.commit();
}

// `base` is `now` floored to its minute, and the modulo form also floors negatives: now = 90,500
// gives base 60,000. Slot offsets are minutes from `base`.
std::vector<PlacedLesson> placeDemoDay(const std::vector<DemoSlot>& slots, Millis now, Millis dayStart, Millis dayEnd) {
  // The seed's times: whole minutes from the minute `now` falls in.
  const Millis base = now - ((now % kMinute) + kMinute) % kMinute;
  // Starting both extremes at `now` keeps each ratio below at 1 when every slot lies on the other
  // side of `now`.
  Millis earliest = now;
  Millis latest = now;
  for (const auto& slot : slots) {
    earliest = std::min(earliest, base + slot.startOffsetMinutes * kMinute);
    latest = std::max(latest, base + (slot.startOffsetMinutes + slot.durationMinutes) * kMinute);
  }
  // How much each side of `now` is drawn in to stay within the day (1: not at all).
  const double before = earliest < dayStart ? static_cast<double>(now - dayStart) / static_cast<double>(now - earliest) : 1.0;
  const double after = latest > dayEnd ? static_cast<double>(dayEnd - now) / static_cast<double>(latest - now) : 1.0;

  // Times before `now` round down and times after it round up, so nothing crosses `now` or
  // leaves the day (its midnights are whole minutes).
  const auto place = [&](Millis seedTime, Millis unit) {
    // Past times move towards `now` by `before` and are then floored to the unit; future times
    // move by `after` and are then ceiled. Example with unit a minute: 10:00:30 becomes 10:01.
    if (seedTime <= now) {
      const Millis at = now - static_cast<Millis>(static_cast<double>(now - seedTime) * before);
      return at - ((at % unit) + unit) % unit;
    }
    const Millis at = now + static_cast<Millis>(static_cast<double>(seedTime - now) * after);
    const Millis down = at - ((at % unit) + unit) % unit;
    return down == at ? at : down + unit;
  };
  // A placement is rejected when it leaves the day or collapses to zero length after rounding. It
  // is also rejected when it changes standing: done slots (end offset ≤ 0) must end by `now`,
  // later slots (start offset > 0) must start after it, and the rest must span it.
  const auto keepsStanding = [&](const DemoSlot& slot, const PlacedLesson& placed) {
    const bool done = slot.startOffsetMinutes + slot.durationMinutes <= 0;
    const bool later = slot.startOffsetMinutes > 0;
    if (placed.startsAt < dayStart || placed.endsAt > dayEnd || placed.startsAt >= placed.endsAt) return false;
    if (done) return placed.endsAt <= now;
    if (later) return placed.startsAt > now;
    return placed.startsAt <= now && now < placed.endsAt;
  };

  std::vector<PlacedLesson> placed;
  // Coarser units are tried first, then seconds and milliseconds. The first unit where every slot
  // keeps its standing wins; when none does, the millisecond placement is returned as it is.
  for (const Millis unit : {kMinute, Millis{1000}, Millis{1}}) {
    placed.clear();
    bool fits = true;
    for (const auto& slot : slots) {
      const Millis start = base + slot.startOffsetMinutes * kMinute;
      placed.push_back({place(start, unit), place(start + slot.durationMinutes * kMinute, unit)});
      fits = fits && keepsStanding(slot, placed.back());
    }
    if (fits) break;
  }
  return placed;
}

void layOutDemoTimetable(Database& db, const json& seed, Millis now) {
  const auto offset = fixedZoneOffset(seed.at("school").at("timeZone").get<std::string>());
  if (!offset) throw std::runtime_error("unknown school time zone");
  // The offset's count is in minutes, as the multiplication by kMinute below shows.
  const SchoolDay today = schoolDayOf(now, static_cast<int>(offset->count()));
  const int64_t todayIndex = (today.start + offset->count() * kMinute) / kDay;  // days since 1970-01-01 (a Thursday)
  // Day 0 is a Thursday, so the index plus 4 gives Sunday-based weekdays: index 0 gives 4. The
  // outer `+ 7` keeps days before 1970 non-negative.
  const int todayWeekday = static_cast<int>(((todayIndex + 4) % 7 + 7) % 7);   // 0 = Sunday

  Database::Transaction tx(db);
  // A slot keeps its id when the server starts again the same day, so a class session that
  // is going on stays the same session (its realtime numbers, records, boards and the link
  // sessions limited to it carry on); only its times move.
  json placedIds = json::array();
  auto place = [&](const std::string& slot, const std::string& subject, const std::string& title, Millis start, Millis end,
                   const json& channel = nullptr, const json& held = nullptr) {
    // The same slot key always maps to the same id. The upsert then rewrites every column of an
    // existing lesson rather than adding a second row.
    const std::string id = stableUuid(slot);
    // The channel is bound only when it is a string and `held` only when it is a boolean (stored
    // as 1 or 0); anything else stores NULL.
    db.prepare("INSERT INTO lessons (id, subject_id, title, starts_at, ends_at, channel_name, held) VALUES (?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (id) DO UPDATE SET subject_id = excluded.subject_id, title = excluded.title, "
               "starts_at = excluded.starts_at, ends_at = excluded.ends_at, channel_name = excluded.channel_name, "
               "held = excluded.held")
        .bindAll({id, subject, title, start, end,
                  channel.is_string() ? SqlValue(channel.get<std::string>()) : SqlValue(nullptr),
                  held.is_boolean() ? SqlValue(int64_t{held.get<bool>()}) : SqlValue(nullptr)})
        .run();
    placedIds.push_back(id);
    return id;
  };

  const json& todays = seed.at("timetable").at("today");
  std::vector<DemoSlot> slots;
  for (const auto& l : todays) slots.push_back({l.at("startOffsetMinutes").get<int64_t>(), l.at("durationMinutes").get<int64_t>()});
  const auto times = placeDemoDay(slots, now, today.start, today.end);
  for (size_t ordinal = 0; ordinal < todays.size(); ++ordinal) {
    const json& l = todays[ordinal];
    // The key holds the local day number and the entry's position in the seed. A restart on the
    // same day reuses the ids, while a new day or reordered seed entries give other ids.
    const std::string slot = "today|" + std::to_string(todayIndex) + "|" + std::to_string(ordinal);
    const std::string id = place(slot, l.at("subject"), l.at("title"), times[ordinal].startsAt, times[ordinal].endsAt,
                                 l.value("channel", json()), l.value("held", json()));
    // DO NOTHING keeps the first record of a session. Both totals are the count of students in the
    // subject's class.
    if (const auto record = l.find("record"); record != l.end()) {
      // A session the demo school held earlier today, with its attendance and stars.
      db.prepare("INSERT INTO session_records (session_id, status, total_students, present, stars_total, roster_total) "
                 "SELECT ?, 'COMPLETED', COUNT(*), ?, ?, COUNT(*) FROM students st JOIN subjects su ON su.class_id = st.class_id "
                 "WHERE su.id = ? ON CONFLICT (session_id) DO NOTHING")
          .bindAll({id, record->at("present").get<int64_t>(), record->at("stars").get<int64_t>(), l.at("subject").get<std::string>()})
          .run();
    }
  }
  // Days 1 to 7 ahead, so day 7 falls on today's weekday of the next week.
  for (int day = 1; day <= 7; ++day) {
    const int weekday = (todayWeekday + day) % 7;
    int weeklyOrdinal = 0;
    for (const auto& slot : seed.at("timetable").at("weekly")) {
      // The ordinal advances before the weekday check, so it is the slot's position in the whole
      // weekly list. Adding an entry for any weekday therefore shifts the keys of every later
      // entry.
      const std::string slotKey = "weekly|" + std::to_string(todayIndex + day) + "|" + std::to_string(weeklyOrdinal++);
      if (slot.at("weekday").get<int>() != weekday) continue;
      const std::string start = slot.at("start");
      // The start is read as "HH:MM" in local time: "07:45" is 465 minutes after the local
      // midnight `day` days on. std::stoi throws on a non-digit start.
      const Millis at = today.start + day * kDay + (std::stoi(start.substr(0, 2)) * 60 + std::stoi(start.substr(3, 2))) * kMinute;
      place(slotKey, slot.at("subject"), slot.at("title"), at, at + slot.at("durationMinutes").get<int64_t>() * kMinute);
    }
  }
  // Lessons from today on are the demo's own: those of an earlier layout that this one does
  // not place again go; past ones stay.
  db.prepare("DELETE FROM lessons WHERE starts_at >= ? AND id NOT IN (SELECT value FROM json_each(?))")
      .bindAll({today.start, placedIds.dump()})
      .run();
  tx.commit();
}

}  // namespace norvanta::server
