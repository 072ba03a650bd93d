/*
 * Answers a teaching account's timetable questions: its lessons on one school day with the next
 * lesson after it, the room entry card for a subject or session, and a session's record. Every
 * lesson query goes through lessons(), which appends a WHERE tail to kLessonSelect. So ?1 is
 * always the account, and rows cover only subjects it teaches as main teacher or assistant.
 * lessonJson and roomEntry judge each row against the clock with the entry rules. The school's
 * zone offset is read once and cached, and onlySession limits a join-link login to one session.
 */
#include "school/timetable.h"

#include "school/entry_rules.h"

namespace norvanta::server {

using nlohmann::json;

// Field order follows the column order of kLessonSelect, since lessons() fills a Row positionally.
struct Timetable::Row {
  std::string lessonId, title, subjectId, subjectName, language, className, teacherName, role;
  std::optional<std::string> assistantName;
  Millis startsAt, endsAt;
  std::optional<Millis> endedAt;
  bool hasRecord;
  std::optional<std::string> channelName;
  // Nullable: null counts as held, 0 as not held.
  std::optional<int64_t> held;
};

namespace {

// Every lesson of a subject the account teaches, with the account's role in it.
constexpr std::string_view kLessonSelect =
    "SELECT l.id, l.title, s.id, s.name, s.language, c.name, mt.full_name, "
    "CASE WHEN s.main_teacher_id = ?1 THEN 'MAIN_TEACHER' ELSE 'ASSISTANT' END, at.full_name, "
    "l.starts_at, l.ends_at, l.ended_at, EXISTS (SELECT 1 FROM session_records r WHERE r.session_id = l.id), "
    "l.channel_name, l.held "
    "FROM lessons l JOIN subjects s ON s.id = l.subject_id JOIN classes c ON c.id = s.class_id "
    "JOIN accounts mt ON mt.id = s.main_teacher_id LEFT JOIN accounts at ON at.id = s.assistant_id "
    "WHERE (s.main_teacher_id = ?1 OR s.assistant_id = ?1) ";

json nameOf(const std::optional<std::string>& fullName) {
  if (!fullName) return nullptr;
  return {{"__typename", "PersonName"}, {"fullName", *fullName}};
}

}  // namespace

// Reads the first school's zone once and caches it in offsetMinutes_, even through const calls. No
// school, or a zone without a fixed offset, falls back to 7 * 60 minutes.
int Timetable::offsetMinutes() const {
  if (!offsetMinutes_) {
    auto row = db_.prepare("SELECT time_zone FROM schools LIMIT 1");
    const auto offset = row.step() ? fixedZoneOffset(row.text(0)) : std::nullopt;
    offsetMinutes_ = offset ? static_cast<int>(offset->count()) : 7 * 60;
  }
  return *offsetMinutes_;
}

// where follows kLessonSelect's trailing space, and values bind from ?1 onward, so values[0] must
// be the account id.
std::vector<Timetable::Row> Timetable::lessons(const std::string& where, const std::vector<SqlValue>& values) const {
  auto rows = db_.prepare(std::string(kLessonSelect) + where);
  rows.bindAll(values);
  std::vector<Row> out;
  while (rows.step()) {
    out.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4), rows.text(5), rows.text(6),
                   rows.text(7), rows.optionalText(8), rows.integer(9), rows.integer(10), rows.optionalInteger(11),
                   rows.integer(12) != 0, rows.optionalText(13), rows.optionalInteger(14)});
  }
  return out;
}

json Timetable::lessonJson(const Row& row, Millis now) const {
  const int offset = offsetMinutes();
  const LessonTimes times{row.startsAt, row.endsAt, row.endedAt};
  const std::string state = entryStateOf(times, now);
  // A room exists once it opened (unless the session was never held); that is the session the
  // card enters or reviews.
  const bool held = now >= opensAtOf(times) && row.held.value_or(1) != 0;
  // A channel name makes the lesson a channel lesson, with source CHANNEL and channelSessionId
  // set; otherwise the source is SCHOOL.
  const bool channel = row.channelName.has_value();
  return {{"__typename", "Lesson"},
          {"subjectId", row.subjectId},
          {"subjectName", row.subjectName},
          {"className", row.className},
          {"channelSessionId", channel ? json(row.lessonId) : json(nullptr)},
          {"title", row.title},
          {"source", channel ? "CHANNEL" : "SCHOOL"},
          {"channelName", channel ? json(*row.channelName) : json(nullptr)},
          {"date", schoolDayOf(row.startsAt, offset).date},
          {"startTime", schoolClockText(row.startsAt, offset)},
          {"endTime", schoolClockText(row.endsAt, offset)},
          {"startsAt", isoUtc(row.startsAt)},
          {"endsAt", isoUtc(row.endsAt)},
          {"status", lessonStatusOf(times, now)},
          {"role", row.role},
          {"linkSlug", row.subjectId},
          {"teacher", nameOf(row.teacherName)},
          {"entry", {{"__typename", "LessonEntry"},
                     {"state", state},
                     {"opensAt", isoUtc(opensAtOf(times))},
                     {"sessionId", held ? json(row.lessonId) : json(nullptr)}}},
          {"prepBoard", nullptr}};
}

std::optional<json> Timetable::myDay(const std::string& accountId, const std::optional<std::string>& date,
                                     const std::optional<std::string>& onlySession) const {
  const Millis now = clock_.now();
  const int offset = offsetMinutes();
  // An unparsable date gives nullopt; no date means today in the school zone.
  const auto day = date ? schoolDayFromDate(*date, offset) : std::optional<SchoolDay>(schoolDayOf(now, offset));
  if (!day) return std::nullopt;

  // The day bounds test only the start, so a lesson running past midnight belongs to the day it
  // starts.
  std::string where = "AND l.starts_at >= ?2 AND l.starts_at < ?3 ";
  std::vector<SqlValue> values = {accountId, day->start, day->end};
  if (onlySession) {
    where += "AND l.id = ?4 ";
    values.push_back(*onlySession);
  }
  json lessonsJson = json::array();
  for (const auto& row : lessons(where + "ORDER BY l.starts_at", values)) lessonsJson.push_back(lessonJson(row, now));

  json next = nullptr;
  if (!onlySession) {
    // The first lesson at or after the day's end, possibly days later. It is skipped for a join
    // link so that login sees nothing beyond its session.
    const auto after = lessons("AND l.starts_at >= ?2 ORDER BY l.starts_at LIMIT 1", {accountId, day->end});
    if (!after.empty()) next = lessonJson(after.front(), now);
  }
  // True for any account with a subject, even on a day without lessons.
  auto enrolled = db_.prepare("SELECT EXISTS (SELECT 1 FROM subjects WHERE main_teacher_id = ?1 OR assistant_id = ?1)");
  enrolled.bind(1, accountId).step();
  return json{{"__typename", "MyDay"},
              {"date", day->date},
              {"enrolled", enrolled.integer(0) != 0},
              {"lessons", lessonsJson},
              {"next", next}};
}

std::variant<json, std::string> Timetable::roomEntry(const std::string& accountId, const std::optional<std::string>& subjectId,
                                                     std::optional<std::string> sessionId,
                                                     const std::optional<std::string>& onlySession) const {
  const Millis now = clock_.now();
  const int offset = offsetMinutes();
  if (onlySession) {
    // A join link's login enters its own class session and no other.
    if (sessionId && *sessionId != *onlySession) return std::string("ROOM_FORBIDDEN");
    sessionId = onlySession;
  }
  std::string subject;
  // Here the lesson decides the subject. Without a join link, a subjectId passed alongside is
  // ignored; with one, a conflicting subjectId is refused.
  if (sessionId) {
    auto row = db_.prepare("SELECT subject_id FROM lessons WHERE id = ?");
    row.bind(1, *sessionId);
    if (!row.step()) return std::string("NOT_FOUND");
    subject = row.text(0);
    if (onlySession && subjectId && *subjectId != subject) return std::string("ROOM_FORBIDDEN");
  } else if (subjectId) {
    subject = *subjectId;
  } else {
    return std::string("NOT_FOUND");
  }
  // The CASE yields NULL when the account holds neither role in the subject, which becomes
  // ROOM_FORBIDDEN below.
  auto info = db_.prepare(
      "SELECT s.name, s.language, c.name, mt.full_name, at.full_name, "
      "CASE WHEN s.main_teacher_id = ?2 THEN 'MAIN_TEACHER' WHEN s.assistant_id = ?2 THEN 'ASSISTANT' END "
      "FROM subjects s JOIN classes c ON c.id = s.class_id JOIN accounts mt ON mt.id = s.main_teacher_id "
      "LEFT JOIN accounts at ON at.id = s.assistant_id WHERE s.id = ?1");
  info.bind(1, subject).bind(2, accountId);
  if (!info.step()) return std::string("NOT_FOUND");
  if (info.isNull(5)) return std::string("ROOM_FORBIDDEN");

  // These defaults, with state NO_LESSON_TODAY, stay when no lesson is chosen.
  json entry = {{"__typename", "RoomEntry"},
                {"state", "NO_LESSON_TODAY"},
                {"role", info.text(5)},
                {"subjectId", subject},
                {"subjectName", info.text(0)},
                {"className", info.text(2)},
                {"language", info.text(1)},
                {"teacher", nameOf(info.text(3))},
                {"assistant", nameOf(info.optionalText(4))},
                {"startsAt", nullptr},
                {"endsAt", nullptr},
                {"opensAt", nullptr},
                {"session", nullptr},
                {"next", nullptr},
                {"teacherPresent", false},
                {"link", nullptr}};

  // Today's lesson of the subject that matters now: the open one, else the next, else the last.
  const SchoolDay today = schoolDayOf(now, offset);
  // With a session id, only that lesson of this subject is read, whatever its day. Otherwise the
  // query reads lessons starting within today in the school zone, with ?3 and ?4 as the day
  // bounds.
  const auto todays = lessons(sessionId ? "AND l.id = ?3 AND s.id = ?2 ORDER BY l.starts_at"
                                        : "AND s.id = ?2 AND l.starts_at >= ?3 AND l.starts_at < ?4 ORDER BY l.starts_at",
                              sessionId ? std::vector<SqlValue>{accountId, subject, *sessionId}
                                        : std::vector<SqlValue>{accountId, subject, today.start, today.end});
  const Row* open = nullptr;
  const Row* upcoming = nullptr;
  const Row* ended = nullptr;
  // Rows come in start order. open and upcoming keep the earliest match and ended the latest. E.g.
  // lessons at 08:00 (ended), 10:00 (open) and 13:00 (not yet) choose 10:00. Without the 10:00
  // lesson, 13:00 is chosen.
  for (const auto& row : todays) {
    const auto state = entryStateOf({row.startsAt, row.endsAt, row.endedAt}, now);
    if (state == "OPEN" && open == nullptr) open = &row;
    if (state == "NOT_YET" && upcoming == nullptr) upcoming = &row;
    if (state == "ENDED") ended = &row;
  }
  const Row* chosen = open != nullptr ? open : upcoming != nullptr ? upcoming : ended;
  if (chosen != nullptr) {
    const LessonTimes times{chosen->startsAt, chosen->endsAt, chosen->endedAt};
    entry["state"] = entryStateOf(times, now);
    entry["startsAt"] = isoUtc(chosen->startsAt);
    entry["endsAt"] = isoUtc(chosen->endsAt);
    entry["opensAt"] = isoUtc(opensAtOf(times));
    // Same rule as the held flag in lessonJson: a room exists from opening time unless held is 0.
    if (now >= opensAtOf(times) && chosen->held.value_or(1) != 0) {
      entry["session"] = {{"__typename", "ClassSession"},
                          {"id", chosen->lessonId},
                          {"status", entry["state"] == "ENDED" ? "ENDED" : "OPEN"},
                          {"subjectId", subject},
                          {"startsAt", isoUtc(chosen->startsAt)},
                          {"endsAt", isoUtc(chosen->endsAt)},
                          {"language", chosen->language}};
    }
  }
  // A join link's entry gets no next lesson.
  if (onlySession) return entry;
  // The search starts at the chosen lesson's scheduled end, or tomorrow's midnight when nothing
  // was chosen today. A lesson starting exactly then counts.
  const Millis after = chosen != nullptr ? chosen->endsAt : today.end;
  const auto following = lessons("AND s.id = ?2 AND l.starts_at >= ?3 ORDER BY l.starts_at LIMIT 1", {accountId, subject, after});
  if (!following.empty()) {
    const auto& n = following.front();
    entry["next"] = {{"__typename", "NextLesson"},
                     {"subjectId", subject},
                     {"subjectName", n.subjectName},
                     {"className", n.className},
                     {"date", schoolDayOf(n.startsAt, offset).date},
                     {"startsAt", isoUtc(n.startsAt)},
                     {"endsAt", isoUtc(n.endsAt)}};
  }
  return entry;
}

std::optional<json> Timetable::sessionRecord(const std::string& accountId, const std::string& sessionId,
                                             const std::optional<std::string>& onlySession) const {
  // Only the session's teachers read its record.
  if (onlySession && *onlySession != sessionId) return std::nullopt;
  // Confirms the account teaches this session's subject; strangers and unknown ids both get
  // nullopt.
  if (lessons("AND l.id = ?2", {accountId, sessionId}).empty()) return std::nullopt;
  auto row = db_.prepare("SELECT status, total_students, present, stars_total, roster_total FROM session_records WHERE session_id = ?");
  row.bind(1, sessionId);
  // No record: the session was never held on this server.
  const bool known = row.step();
  // Without a record the status is NOT_STARTED and every count is 0.
  return json{{"__typename", "SessionRecord"},
              {"header", {{"__typename", "RecordHeader"}, {"sessionId", sessionId}, {"status", known ? row.text(0) : "NOT_STARTED"}}},
              {"summary", {{"__typename", "SessionSummary"},
                           {"totalStudents", known ? row.integer(1) : 0},
                           {"present", known ? row.integer(2) : 0},
                           {"starsTotal", known ? row.integer(3) : 0},
                           {"rosterTotal", known ? row.integer(4) : 0}}}};
}

}  // namespace norvanta::server
