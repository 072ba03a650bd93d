/*
 * Builds the GraphQL-shaped JSON for schools, viewers and students from SQL rows. schoolJson and
 * viewerOf read from a given column onward, so any query that selects NORVANTA_VIEWER_COLUMNS at
 * some position can reuse viewerOf. Each lookup prepares one query and returns nullopt when no row
 * matches.
 */
#include "school/directory.h"

#include "util/text.h"
#include "text/unicode_text.h"

namespace norvanta::server {

namespace {
// Members are set one by one: a braced list of pairs would be built, checked and then copied
// member by member, and these objects are made on every signed-in request.
nlohmann::json schoolJson(const Statement& row, int first) {
  nlohmann::json school(nlohmann::json::value_t::object);
  school["__typename"] = "School";
  school["code"] = row.text(first);
  school["name"] = row.text(first + 1);
  school["logoUrl"] = row.isNull(first + 2) ? nlohmann::json(nullptr) : nlohmann::json(row.text(first + 2));
  return school;
}
}  // namespace

std::optional<nlohmann::json> schoolByCode(const Database& db, const std::string& code) {
  auto row = db.prepare("SELECT code, name, logo_url FROM schools WHERE code = ?");
  // The input is trimmed and lower-cased; the stored code is compared as it is.
  row.bind(1, text::asciiLower(trim(code)));
  if (!row.step()) return std::nullopt;
  return schoolJson(row, 0);
}

nlohmann::json viewerOf(const Statement& row, int first) {
  // With allow_exceptions false, bad JSON text parses to a discarded value. That value is not an
  // array, so it becomes [] below.
  auto roles = nlohmann::json::parse(row.text(first + 4), nullptr, false);
  if (!roles.is_array()) roles = nlohmann::json::array();
  nlohmann::json viewer(nlohmann::json::value_t::object);
  viewer["__typename"] = "Viewer";
  viewer["id"] = row.text(first);
  viewer["fullName"] = row.text(first + 1);
  viewer["givenName"] = row.text(first + 2);
  viewer["kind"] = row.text(first + 3);
  viewer["roles"] = std::move(roles);
  // The three school columns follow the five viewer columns, matching the order of
  // NORVANTA_VIEWER_COLUMNS.
  viewer["school"] = schoolJson(row, first + 5);
  return viewer;
}

std::optional<nlohmann::json> viewerById(const Database& db, const std::string& accountId) {
  auto row = db.prepare("SELECT " NORVANTA_VIEWER_COLUMNS " FROM accounts a JOIN schools sc ON sc.id = a.school_id WHERE a.id = ?");
  row.bind(1, accountId);
  if (!row.step()) return std::nullopt;
  return viewerOf(row, 0);
}

std::optional<nlohmann::json> studentById(const Database& db, const std::string& accountId) {
  // LEFT JOINs keep a student account that has no students row; classId and className are then
  // null. Accounts of any other kind give nullopt.
  auto row = db.prepare(
      "SELECT a.id, a.full_name, a.given_name, st.class_id, c.name FROM accounts a "
      "LEFT JOIN students st ON st.account_id = a.id LEFT JOIN classes c ON c.id = st.class_id "
      "WHERE a.id = ?1 AND a.kind = 'STUDENT'");
  row.bind(1, accountId);
  if (!row.step()) return std::nullopt;
  const auto nullable = [](const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nlohmann::json(nullptr); };
  using nlohmann::json;
  return json{{"__typename", "Student"},     {"id", row.text(0)},
              {"fullName", row.text(1)},     {"givenName", row.text(2)},
              {"classId", nullable(row.optionalText(3))}, {"className", nullable(row.optionalText(4))}};
}

}  // namespace norvanta::server
