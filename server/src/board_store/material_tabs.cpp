/*
 * Keeps the tabs under a class board (material tabs and the session's screen board), classifies
 * media links, and answers the reads that op handling needs about tabs, shares and workspaces.
 * Each strip change goes through appendServerOp: it takes the board's next seq, writes the plan's
 * BoardDelta and the op row with its ack, and returns the broadcast to be collected in
 * BoardChanges. addMaterialTab, removeMaterialTab, tabVisibilityChanged and ensureScreenBoard each
 * open a transaction, so the rows and every server op one of them appends commit together.
 */
#include "board_store/material_tabs.h"

#include <google/protobuf/util/time_util.h>

#include <cctype>
#include <string_view>

#include "board_store/op_commit.h"
#include "util/random_ids.h"

namespace norvanta::server {

namespace {

// materialOfRow reads these columns by index; callers append a WHERE clause, which is why the
// string ends with a space.
constexpr const char* kMaterialColumns =
    "SELECT id, subject_id, owner_id, file_name, kind, status, bytes, pages_done, page_count, source_url, duration_ms, "
    "last_used_at, deleted_at FROM materials ";

// source_url, last_used_at and deleted_at may be NULL and are read as optionals.
MaterialRecord materialOfRow(const Statement& row) {
  MaterialRecord m;
  m.id = row.text(0);
  m.subjectId = row.text(1);
  m.ownerId = row.text(2);
  m.fileName = row.text(3);
  m.kind = row.text(4);
  m.status = row.text(5);
  m.bytes = row.integer(6);
  m.pagesDone = row.integer(7);
  m.pageCount = row.integer(8);
  m.sourceUrl = row.optionalText(9);
  m.durationMs = row.integer(10);
  m.lastUsedAt = row.optionalInteger(11);
  m.deletedAt = row.optionalInteger(12);
  return m;
}

// A new board under `parent` (a tab), with one plain page.
std::string insertTabBoard(Database& db, const BoardRecord& parent, const std::string& kind, bool visible,
                           const std::optional<std::string>& materialId, const std::optional<std::string>& key,
                           const std::optional<std::string>& sharePage, Millis now) {
  const std::string boardId = newUuidV7(now);
  const std::string pageId = newUuidV7(now);
  // The new tab goes one past the highest tab_idx under the parent, removed tabs included: the
  // first tab gets 1, and tabs 1, 2 and 3 with 2 removed give 4.
  auto next = db.prepare("SELECT COALESCE(MAX(tab_idx), 0) + 1 FROM boards WHERE parent_board_id = ?1");
  next.bind(1, parent.id);
  next.step();
  const int64_t tabIdx = next.integer(0);
  // The idempotency key is stored as tab_key so that tabByKey can find the tab on a repeated
  // request.
  db.prepare(
        "INSERT INTO boards (id, session_id, kind, current_page_id, visible, created_at, parent_board_id, tab_idx, "
        "material_id, tab_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .bindAll({boardId, parent.sessionId, kind, pageId, int64_t{visible}, int64_t{now}, parent.id, tabIdx,
                materialId ? SqlValue(*materialId) : SqlValue(nullptr), key ? SqlValue(*key) : SqlValue(nullptr)})
      .run();
  // The tab starts with one page at idx 0, background 1; a screen board's first page carries the
  // share round it was made for.
  db.prepare("INSERT INTO board_pages (board_id, id, idx, background, share_id) VALUES (?1, ?2, 0, 1, ?3)")
      .bindAll({boardId, pageId, sharePage ? SqlValue(*sharePage) : SqlValue(nullptr)})
      .run();
  return boardId;
}

// Matches removed tabs too, since removed_at is not tested.
std::optional<std::string> tabByKey(const Database& db, const std::string& parentId, const std::string& key) {
  auto row = db.prepare("SELECT id FROM boards WHERE parent_board_id = ?1 AND tab_key = ?2");
  row.bindAll({parentId, key});
  return row.step() ? std::optional(row.text(0)) : std::nullopt;
}

// ASCII-only lowering that does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

}  // namespace

// Nullopt for an empty URL, one longer than MEDIA_LINK_MAX, any space, control character or DEL, a
// missing "://", or a scheme other than http or https in any letter case.
std::optional<std::string> mediaLinkKind(const std::string& url) {
  if (url.empty() || url.size() > MEDIA_LINK_MAX) return std::nullopt;
  for (const unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  const std::string name = lowered(std::string_view(url).substr(0, scheme));
  if (name != "http" && name != "https") return std::nullopt;
  // The authority ends at the path, query or fragment; a user part before '@' is not the host.
  std::string_view authority = std::string_view(url).substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last '@' is used, so everything before it counts as the user part.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string host = lowered(authority.substr(0, authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':')));
  if (host.empty() || host == "[") return std::nullopt;
  // Host characters are limited to letters, digits, '.', '-', brackets and ':'.
  for (const char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':'))
      return std::nullopt;
  // A trailing dot is dropped so that "youtube.com." is matched like "youtube.com".
  if (host.ends_with('.')) host.pop_back();
  // The domain itself or a subdomain on a dot boundary: "m.youtube.com" matches, "notyoutube.com"
  // does not.
  const auto under = [&](std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
  };
  // Any other valid link is WEB.
  return under("youtube.com") || under("youtu.be") || under("youtube-nocookie.com") ? "YOUTUBE" : "WEB";
}

std::optional<MaterialRecord> materialOf(const Database& db, const std::string& materialId) {
  auto row = db.prepare(std::string(kMaterialColumns) + "WHERE id = ?1");
  row.bind(1, materialId);
  if (!row.step()) return std::nullopt;
  return materialOfRow(row);
}

// Only tab boards match; the material kind is "" when the tab has no material, and playback stays
// empty when the stored blob does not parse.
std::optional<TabRead> readTab(const Database& db, const std::string& boardId) {
  auto row = db.prepare(
      "SELECT b.id, b.parent_board_id, b.kind, b.visible, b.removed_at IS NOT NULL, COALESCE(m.kind, ''), b.playback "
      "FROM boards b LEFT JOIN materials m ON m.id = b.material_id WHERE b.id = ?1 AND b.parent_board_id IS NOT NULL");
  row.bind(1, boardId);
  if (!row.step()) return std::nullopt;
  TabRead tab{row.text(0), row.text(1), row.text(2), row.integer(3) != 0, row.integer(4) != 0, row.text(5), std::nullopt};
  if (!row.isNull(6)) {
    v1::TabPlayback playback;
    if (playback.ParseFromString(row.blob(6))) tab.playback = std::move(playback);
  }
  return tab;
}

// The fourth column is true while the share is not stopped; the screen board id is "" when the
// session has none yet.
std::optional<ShareRead> readShare(const Database& db, const std::string& shareId) {
  auto row = db.prepare(
      "SELECT s.id, s.session_id, s.sharer_id, s.stopped_at IS NULL, "
      "COALESCE((SELECT b.id FROM boards b WHERE b.session_id = s.session_id AND b.kind = 'SCREEN'), '') "
      "FROM screen_shares s WHERE s.id = ?1");
  row.bind(1, shareId);
  if (!row.step()) return std::nullopt;
  return ShareRead{row.text(0), row.text(1), row.text(2), row.integer(3) != 0, row.text(4)};
}

// With no page asked for, the current page is used if it is live, else the first live page by idx
// then id. An asked page that is not live leaves pageId empty, with no fallback.
std::optional<WorkspaceRead> readWorkspace(const Database& db, const std::string& workspaceId, const std::string& pageId) {
  auto row = db.prepare("SELECT id, session_id, kind, COALESCE(owner_id, ''), COALESCE(current_page_id, '') FROM boards WHERE id = ?1");
  row.bind(1, workspaceId);
  if (!row.step()) return std::nullopt;
  WorkspaceRead workspace{row.text(0), row.text(1), row.text(2), row.text(3), {}};
  const std::string asked = pageId.empty() ? row.text(4) : pageId;
  auto live = [&](const std::string& id) {
    auto page = db.prepare("SELECT 1 FROM board_pages WHERE board_id = ?1 AND id = ?2 AND deleted_seq = 0");
    page.bindAll({workspaceId, id});
    return page.step();
  };
  if (!asked.empty() && live(asked)) {
    workspace.pageId = asked;
  } else if (pageId.empty()) {
    auto first = db.prepare("SELECT id FROM board_pages WHERE board_id = ?1 AND deleted_seq = 0 ORDER BY idx, id LIMIT 1");
    first.bind(1, workspaceId);
    if (first.step()) workspace.pageId = first.text(0);
  }
  return workspace;
}

// Permissions come from the parent board. The tab is on stage when the parent's stage shows it
// now; otherwise, given stageBaseSeq, the latest SetStageSource on the parent up to that seq
// decides, so a write is judged by the stage its sender saw.
std::optional<TabWrite> readTabWrite(const Database& db, const BoardRecord& tab, uint64_t stageBaseSeq, Millis now) {
  if (!tab.parentBoardId) return std::nullopt;
  const auto parent = loadBoard(db, *tab.parentBoardId, now);
  if (!parent) return std::nullopt;
  TabWrite write{parent->perm, parent->stage && parent->stage->board_id() == tab.id};
  if (write.onStage || stageBaseSeq == 0) return write;
  // The source the sender saw: the latest SetStageSource of the class board up to its seq.
  auto row = db.prepare(
      "SELECT op FROM board_ops WHERE board_id = ?1 AND page_id = '' AND seq <= ?2 ORDER BY seq DESC");
  row.bindAll({parent->id, static_cast<int64_t>(stageBaseSeq)});
  while (row.step()) {
    v1::Op op;
    // Board-level rows that do not parse or are not SetStageSource are skipped until one is found.
    if (!op.ParseFromString(row.blob(0)) || !op.has_set_stage_source()) continue;
    const auto& source = op.set_stage_source();
    // A screen-share source names the screen board, any other source the board itself.
    write.onStage = (source.has_share_id() ? source.screen_board_id() : source.board_id()) == tab.id;
    break;
  }
  return write;
}

// Ids are collected first and each is then loaded; ids that do not load are dropped, and removed
// tabs stay in the list.
std::vector<BoardRecord> tabsOf(const Database& db, const std::string& parentId, Millis now) {
  auto row = db.prepare("SELECT id FROM boards WHERE parent_board_id = ?1 ORDER BY tab_idx, id");
  row.bind(1, parentId);
  std::vector<std::string> ids;
  while (row.step()) ids.push_back(row.text(0));
  std::vector<BoardRecord> out;
  for (const auto& id : ids)
    if (auto tab = loadBoard(db, id, now)) out.push_back(std::move(*tab));
  return out;
}

// Live tabs with a stored playback, in strip order; blobs that do not parse are skipped.
std::vector<v1::TabPlayback> playbacksOf(const Database& db, const std::string& parentId) {
  auto row = db.prepare(
      "SELECT playback FROM boards WHERE parent_board_id = ?1 AND removed_at IS NULL AND playback IS NOT NULL "
      "ORDER BY tab_idx, id");
  row.bind(1, parentId);
  std::vector<v1::TabPlayback> out;
  while (row.step()) {
    v1::TabPlayback playback;
    if (playback.ParseFromString(row.blob(0))) out.push_back(std::move(playback));
  }
  return out;
}

// The new seq is head_seq + 1, and a missing board throws. The plan receives that seq and the op,
// and may change the op before it is stored; seq and opId in its delta are then overwritten. Every
// caller here holds a transaction, so reading the head and writing the new seq commit together.
BoardChanges::Published appendServerOp(Database& db, const std::string& boardId, v1::Op op, const std::string& uid,
                                       Millis now, const ServerOpPlan& plan) {
  auto head = db.prepare("SELECT head_seq FROM boards WHERE id = ?1");
  head.bind(1, boardId);
  if (!head.step()) throw std::runtime_error("no board " + boardId);
  const auto seq = static_cast<uint64_t>(head.integer(0)) + 1;
  op.set_op_id(newUuidV7(now));
  BoardDelta delta = plan(seq, op);
  delta.seq = seq;
  delta.opId = op.op_id();
  writeDelta(db, boardId, delta, uid);
  v1::Ack ack;
  ack.set_op_id(op.op_id());
  ack.set_seq(seq);
  writeOpRow(db, boardId, seq, op, uid, now, false, ack);

  BoardChanges::Published published{boardId, {}};
  published.broadcast.set_seq(seq);
  *published.broadcast.mutable_op() = std::move(op);
  published.broadcast.set_uid(uid);
  *published.broadcast.mutable_server_ts() = google::protobuf::util::TimeUtil::MillisecondsToTimestamp(now);
  return published;
}

// TabsChanged writes an empty delta: it only takes a seq on the parent and tells listeners which
// tab changed.
BoardChanges::Published appendTabsChanged(Database& db, const std::string& parentId, const std::string& tabId,
                                          const std::string& uid, Millis now) {
  v1::Op op;
  op.mutable_tabs_changed()->set_tab_board_id(tabId);
  return appendServerOp(db, parentId, std::move(op), uid, now, [](uint64_t, v1::Op&) { return BoardDelta(); });
}

// A board without a parent gets empty changes and nothing is written; hiddenTabs is filled only
// when hiding.
BoardChanges tabVisibilityChanged(Database& db, const BoardRecord& tab, bool visible, const std::string& uid, Millis now) {
  BoardChanges changes;
  if (!tab.parentBoardId) return changes;
  Database::Transaction tx(db);
  changes.ops.push_back(appendTabsChanged(db, *tab.parentBoardId, tab.id, uid, now));
  tx.commit();
  if (!visible) changes.hiddenTabs.push_back(tab.id);
  return changes;
}

std::variant<TabAdded, std::string> addMaterialTab(Database& db, const BoardRecord& parent, const MaterialRecord& material,
                                                   const std::string& idempotencyKey, const std::string& uid, Millis now) {
  Database::Transaction tx(db);
  // A repeated key returns the tab made the first time, even if it was removed since, and a live
  // tab already holding this material is reused; neither appends an op.
  if (auto again = tabByKey(db, parent.id, idempotencyKey)) return TabAdded{*again, {}};
  {
    auto existing = db.prepare(
        "SELECT id FROM boards WHERE parent_board_id = ?1 AND material_id = ?2 AND removed_at IS NULL LIMIT 1");
    existing.bindAll({parent.id, material.id});
    if (existing.step()) return TabAdded{existing.text(0), {}};
  }
  if (material.deletedAt) return std::string("MATERIAL_GONE");
  {
    auto count = db.prepare(
        "SELECT COUNT(*) FROM boards WHERE parent_board_id = ?1 AND kind = 'MATERIAL' AND removed_at IS NULL");
    count.bind(1, parent.id);
    count.step();
    // The limit counts only live MATERIAL tabs, not the screen board.
    if (static_cast<std::size_t>(count.integer(0)) >= MATERIAL_TAB_LIMIT) return std::string("TAB_LIMIT");
  }
  // Hidden from students until staff show it. A file still converting keeps its page count on
  // the material; its pages come with the conversion.
  TabAdded added{insertTabBoard(db, parent, "MATERIAL", false, material.id, idempotencyKey, std::nullopt, now), {}};
  db.prepare("UPDATE materials SET last_used_at = ?1 WHERE id = ?2").bindAll({int64_t{now}, material.id}).run();
  added.changes.ops.push_back(appendTabsChanged(db, parent.id, added.tabId, uid, now));
  tx.commit();
  return added;
}

BoardChanges removeMaterialTab(Database& db, const BoardRecord& tab, const std::string& uid, Millis now) {
  BoardChanges changes;
  if (!tab.parentBoardId) return changes;
  Database::Transaction tx(db);
  // The IS NULL test makes a second removal change no row, so it returns with no ops.
  auto removed = db.prepare("UPDATE boards SET removed_at = ?1 WHERE id = ?2 AND removed_at IS NULL");
  removed.bindAll({int64_t{now}, tab.id}).run();
  if (db.changes() == 0) return changes;  // removed before
  const auto parent = loadBoard(db, *tab.parentBoardId, now);
  // When liveTabOf names this tab, the stage goes back to the class board and the tab's playback,
  // read before the op, is paused through pausedWhenLeft at the new seq.
  if (parent && liveTabOf(*parent) == tab.id) {
    // The class goes back to the board, as if staff had sent it there.
    v1::Op back;
    back.mutable_set_stage_source()->set_board_id(parent->id);
    const auto playback = readTab(db, tab.id);
    changes.ops.push_back(appendServerOp(db, parent->id, std::move(back), uid, now, [&](uint64_t seq, v1::Op&) {
      BoardDelta delta;
      v1::StageSource stage;
      stage.set_board_id(parent->id);
      stage.set_by_uid(uid);
      stage.set_seq(seq);
      delta.stage = std::move(stage);
      if (playback) delta.playback = pausedWhenLeft(playback->playback, now, seq);
      return delta;
    }));
  }
  // The stage op is appended first, so it gets the lower seq on the parent.
  changes.ops.push_back(appendTabsChanged(db, *tab.parentBoardId, tab.id, uid, now));
  tx.commit();
  changes.removedTabs.push_back(tab.id);
  return changes;
}

ScreenBoard ensureScreenBoard(Database& db, const BoardRecord& classBoard, const ShareRead& share, const std::string& uid,
                              Millis now) {
  ScreenBoard out;
  Database::Transaction tx(db);
  // A session has at most one SCREEN board here: it is looked up by session, not by parent.
  auto existing = db.prepare("SELECT id FROM boards WHERE session_id = ?1 AND kind = 'SCREEN'");
  existing.bind(1, classBoard.sessionId);
  if (!existing.step()) {
    // A new screen board starts with the round's page; its parent hears of it.
    out.boardId = insertTabBoard(db, classBoard, "SCREEN", true, std::nullopt, std::nullopt, share.id, now);
    out.changes.ops.push_back(appendTabsChanged(db, classBoard.id, out.boardId, uid, now));
    tx.commit();
    return out;
  }
  out.boardId = existing.text(0);
  const auto pages = pagesOf(db, out.boardId);
  for (const auto& page : pages)
    if (page.shareId == share.id) return out;
  // Every round has a page of its own, added at the end through the board's log, and the board
  // turns to it.
  int64_t live = 0;
  // The new page goes last among live pages: three pages with one deleted gives idx 2.
  for (const auto& page : pages) live += page.deletedSeq == 0 ? 1 : 0;
  const std::string pageId = newUuidV7(now);
  v1::Op add;
  add.set_page_id(pageId);
  add.mutable_add_page()->set_page_id(pageId);
  add.mutable_add_page()->set_idx(static_cast<uint32_t>(live));
  add.mutable_add_page()->set_share_id(share.id);
  out.changes.ops.push_back(appendServerOp(db, out.boardId, std::move(add), uid, now, [&](uint64_t, v1::Op&) {
    BoardDelta delta;
    delta.pageId = pageId;
    PageRecord page;
    page.id = pageId;
    page.idx = live;
    page.shareId = share.id;
    delta.pageAdded = std::move(page);
    return delta;
  }));
  v1::Op turn;
  turn.mutable_set_current_page()->set_page_id(pageId);
  // The turn is appended after the add, so clients learn of the page before they are sent to it.
  out.changes.ops.push_back(appendServerOp(db, out.boardId, std::move(turn), uid, now, [&](uint64_t, v1::Op&) {
    BoardDelta delta;
    delta.currentPageId = pageId;
    return delta;
  }));
  tx.commit();
  return out;
}

}  // namespace norvanta::server
