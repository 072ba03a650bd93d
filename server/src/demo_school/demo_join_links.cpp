/*
 * Builds the demo's join links: each lesson that ends after three hours before `now` and starts
 * within the next day, in start order, gets a link for its subject's main teacher, plus one for
 * the assistant when the subject has one. Each label carries the subject name, the lesson title
 * and the lesson's standing against `now`.
 */
#include "demo_school/demo_join_links.h"

namespace norvanta::server {

std::vector<DemoJoinLink> issueDemoJoinLinks(Database& db, JoinLinkService& joinLinks, Millis now) {
  const Millis dayAhead = now + 24LL * 3600 * 1000;
  auto rows = db.prepare(
      "SELECT l.id, l.title, l.starts_at, l.ends_at, s.name, s.main_teacher_id, s.assistant_id FROM lessons l "
      "JOIN subjects s ON s.id = l.subject_id WHERE l.ends_at > ? - 3 * 3600 * 1000 AND l.starts_at < ? "
      "ORDER BY l.starts_at");
  rows.bind(1, now).bind(2, dayAhead);
  std::vector<DemoJoinLink> links;
  while (rows.step()) {
    const std::string lesson = rows.text(0);
    const Millis start = rows.integer(2);
    const Millis end = rows.integer(3);
    // A lesson ending exactly at `now` already counts as over, and one starting exactly at `now`
    // counts as under way.
    const std::string when = end <= now ? "đã học" : start <= now ? "đang học" : "sắp học";
    const std::string name = rows.text(4) + " · " + rows.text(1) + " (" + when + ")";
    links.push_back({name + ", giáo viên", joinLinks.issue(lesson, rows.text(5), "MAIN_TEACHER")});
    if (!rows.isNull(6)) links.push_back({name + ", trợ giảng", joinLinks.issue(lesson, rows.text(6), "ASSISTANT")});
  }
  return links;
}

}  // namespace norvanta::server
