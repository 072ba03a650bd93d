/*
 * Reads boards and their pages from the store into records, creates a class session's shared board
 * on demand, and decides what role a signed-in caller has on a board. Board rows are joined to
 * their lesson so that closedness is derived at load time from `now`. boardOfRow and pageOfRow
 * read columns by position, so their indexes must follow the column order of kBoardColumns and
 * kPageColumns. boardRoleOf is the single gate for reading a board: it answers none for removed
 * tabs, hidden tabs to non-staff, and callers not in the session's room.
 */
#include "board_store/board_store.h"

#include <nlohmann/json.hpp>

#include "auth/sign_in_service.h"
#include "auth/watch_rights.h"
#include "classroom/class_room.h"
#include "school/entry_rules.h"
#include "util/random_ids.h"

namespace norvanta::server {

namespace {

// An inner join: a board whose session has no lesson row is not returned by any query built on
// this.
constexpr const char* kBoardColumns =
    "SELECT b.id, b.session_id, b.kind, COALESCE(b.current_page_id, ''), b.writers, b.writers_auto, b.stage_uid, "
    "b.permission_version, b.visible, b.follow_teacher, b.show_authors, b.spotlight_sound, b.read_aloud, "
    "b.math_family, b.closed_at, b.head_seq, l.starts_at, l.ends_at, l.ended_at, b.parent_board_id, "
    "COALESCE(b.tab_idx, 0), b.title, b.material_id, b.removed_at, b.owner_id, b.stage, b.showcase, b.playback "
    "FROM boards b "
    "JOIN lessons l ON l.id = b.session_id ";

// A wire message stored in a column; none when the column is NULL or does not parse.
template <typename Message>
std::optional<Message> messageOf(const Statement& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  Message message;
  if (!message.ParseFromString(row.blob(column))) return std::nullopt;
  return message;
}

std::vector<std::string> writersOf(const std::string& text) {
  std::vector<std::string> out;
  // Parsing is done without exceptions, and anything that is not an array gives no writers;
  // non-string items are skipped, so ["a",1,"b"] gives {"a","b"}.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_array()) return out;
  for (const auto& item : parsed)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

BoardRecord boardOfRow(const Statement& row, Millis now) {
  BoardRecord b;
  b.id = row.text(0);
  b.sessionId = row.text(1);
  b.kind = row.text(2);
  b.currentPageId = row.text(3);
  b.perm.writers = writersOf(row.text(4));
  b.perm.writersAuto = row.integer(5) != 0;
  b.perm.stageUid = row.text(6);
  b.perm.version = static_cast<uint64_t>(row.integer(7));
  b.visible = row.integer(8) != 0;
  b.followTeacher = row.integer(9) != 0;
  b.showAuthors = row.integer(10) != 0;
  b.spotlightSound = row.integer(11) != 0;
  b.readAloud = row.integer(12) != 0;
  if (auto family = row.optionalInteger(13)) b.mathFamily = static_cast<int>(*family);
  b.headSeq = static_cast<uint64_t>(row.integer(15));
  // Closed when closed on purpose, else once its class session is over (ended, or by time).
  b.closedOnPurpose = row.optionalInteger(14);
  // The lesson's start, end and optional ended-at times, in that order, for closedAtOf.
  b.lesson = {row.integer(16), row.integer(17), row.optionalInteger(18)};
  // The derived close time is as of `now` when loaded, so a cached record can go stale as time
  // passes.
  b.closedAt = boardClosedAt(b, now);
  b.parentBoardId = row.optionalText(19);
  b.tabIdx = row.integer(20);
  b.title = row.optionalText(21);
  b.materialId = row.optionalText(22);
  b.removedAt = row.optionalInteger(23);
  b.ownerId = row.optionalText(24);
  b.stage = messageOf<collab::v1::StageSource>(row, 25);
  b.showcase = messageOf<collab::v1::Showcase>(row, 26);
  b.playback = messageOf<collab::v1::TabPlayback>(row, 27);
  return b;
}

PageRecord pageOfRow(const Statement& row) {
  PageRecord p;
  p.id = row.text(0);
  p.idx = row.integer(1);
  p.background = static_cast<int>(row.integer(2));
  p.title = row.optionalText(3);
  p.assigned = row.integer(4) != 0;
  p.linkBoardId = row.optionalText(5);
  p.linkPageId = row.optionalText(6);
  p.linkSourceIdx = row.optionalInteger(7);
  p.clearedSeq = static_cast<uint64_t>(row.integer(8));
  p.deletedSeq = static_cast<uint64_t>(row.integer(9));
  p.shareId = row.optionalText(10);
  return p;
}

constexpr const char* kPageColumns =
    "SELECT id, idx, background, title, assigned, link_board_id, link_page_id, link_source_idx, cleared_seq, "
    "deleted_seq, share_id FROM board_pages ";

}  // namespace

// A close on purpose wins; otherwise the lesson decides, by its ended-at or by time.
std::optional<Millis> boardClosedAt(const BoardRecord& board, Millis now) {
  return board.closedOnPurpose ? board.closedOnPurpose : closedAtOf(board.lesson, now);
}

// Writes the JSON array that writersOf reads back.
std::string writersJson(const std::vector<std::string>& writers) { return nlohmann::json(writers).dump(); }

std::optional<BoardRecord> loadBoard(const Database& db, const std::string& boardId, Millis now) {
  auto row = db.prepare(std::string(kBoardColumns) + "WHERE b.id = ?1");
  row.bind(1, boardId);
  if (!row.step()) return std::nullopt;
  return boardOfRow(row, now);
}

std::optional<BoardRecord> sharedBoardOfSession(const Database& db, const std::string& sessionId, Millis now) {
  auto row = db.prepare(std::string(kBoardColumns) + "WHERE b.session_id = ?1 AND b.kind = 'BOARD'");
  row.bind(1, sessionId);
  if (!row.step()) return std::nullopt;
  return boardOfRow(row, now);
}

std::vector<PageRecord> pagesOf(const Database& db, const std::string& boardId) {
  // Live pages come first (deleted_seq <> 0 is false for them), then by index, with the id
  // breaking ties.
  auto row = db.prepare(std::string(kPageColumns) + "WHERE board_id = ?1 ORDER BY deleted_seq <> 0, idx, id");
  row.bind(1, boardId);
  std::vector<PageRecord> out;
  while (row.step()) out.push_back(pageOfRow(row));
  return out;
}

std::optional<PageRecord> pageOf(const Database& db, const std::string& boardId, const std::string& pageId) {
  auto row = db.prepare(std::string(kPageColumns) + "WHERE board_id = ?1 AND id = ?2");
  row.bindAll({boardId, pageId});
  if (!row.step()) return std::nullopt;
  return pageOfRow(row);
}

size_t livePageCount(const Database& db, const std::string& boardId) {
  auto row = db.prepare("SELECT COUNT(*) FROM board_pages WHERE board_id = ?1 AND deleted_seq = 0");
  row.bind(1, boardId);
  // COUNT(*) always yields one row, so there is always a value to read.
  row.step();
  return static_cast<size_t>(row.integer(0));
}

// `created` tells the caller whether a board was inserted. A new board gets one page at index 0
// with background 1, named as its current page, and is re-read so the joined lesson fields and
// derived close time are filled.
BoardRecord ensureSharedBoard(Database& db, const std::string& sessionId, Millis now, bool& created) {
  created = false;
  if (auto board = sharedBoardOfSession(db, sessionId, now)) return *board;
  const std::string boardId = newUuidV7(now);
  const std::string pageId = newUuidV7(now);
  db.prepare("INSERT INTO boards (id, session_id, kind, current_page_id, created_at) VALUES (?1, ?2, 'BOARD', ?3, ?4)")
      .bindAll({boardId, sessionId, pageId, int64_t{now}})
      .run();
  db.prepare("INSERT INTO board_pages (board_id, id, idx, background) VALUES (?1, ?2, 0, 1)").bindAll({boardId, pageId}).run();
  created = true;
  return *loadBoard(db, boardId, now);
}

// The order of checks matters: a removed tab is refused even to staff, and the staff check comes
// before the hidden check so staff can still read hidden tabs.
std::optional<BoardRole> boardRoleOf(const Database& db, const SessionInfo& login, const BoardRecord& board) {
  // A removed tab is nobody's to read; a hidden one only staff's.
  if (board.isTab() && board.removedAt) return std::nullopt;
  if (watchRoleOf(db, login, board.sessionId)) return BoardRole::Staff;
  if (board.isTab() && !board.visible) return std::nullopt;
  // A student (signed in on the student surface) reads and, when permitted, writes the boards of
  // their class's session while in its room; one who left or was removed does not.
  if (login.surface != kStudentSurface) return std::nullopt;
  // A login tied to a class session may only reach boards of that session.
  if (login.classSessionId && *login.classSessionId != board.sessionId) return std::nullopt;
  if (studentStandingOf(db, login.accountId, board.sessionId) == StudentStanding::InRoom) return BoardRole::Student;
  return std::nullopt;
}

}  // namespace norvanta::server
