/*
 * Keeps a board's state in memory next to its SQLite tables: the board row, its staff, page
 * records, an index of objects by page, owner, z-key and deleting seq, the clears, the committed
 * op ids with their seqs, the history of page turns, and page states built on demand. load fills
 * all of it from the tables and replays the log to rebuild the page turns. For each committed op,
 * writeDelta writes a BoardDelta's changes to the tables inside the caller's transaction and apply
 * makes the same changes in memory, so the two must treat each delta field alike. liveZKeys_
 * indexes live objects by page and z-key, and setZKey, dropZKey, apply and load keep it matching
 * the objects map.
 */
#include "board_store/open_board.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <set>

#include "auth/watch_rights.h"
#include "board_model/apply_op.h"
#include "board_store/page_builder.h"

namespace norvanta::server {

std::optional<Millis> OpenBoard::closedAtNow(Millis now) const {
  return boardClosedAt(board, now);
}

// Deleted pages stay in `pages` with deletedSeq set, so unknown and deleted ids both give null.
const PageRecord* OpenBoard::livePage(const std::string& pageId) const {
  const auto it = pages.find(pageId);
  return it == pages.end() || it->second.deletedSeq != 0 ? nullptr : &it->second;
}

size_t OpenBoard::livePageCount() const {
  return static_cast<size_t>(std::count_if(pages.begin(), pages.end(), [](const auto& p) { return p.second.deletedSeq == 0; }));
}

bool OpenBoard::isStaff(const std::string& uid) const { return staff.has(uid); }

// A key is taken when another live object holds it: with two holders it is taken even if one is
// exceptId, and with exceptId as the only holder it is free.
bool OpenBoard::zKeyTaken(const std::string& pageId, const std::string& zKey, const std::string& exceptId) const {
  const auto page = liveZKeys_.find(pageId);
  if (page == liveZKeys_.end()) return false;
  const auto it = page->second.find(zKey);
  if (it == page->second.end()) return false;
  return it->second.size() > 1 || !it->second.contains(exceptId);
}

std::vector<std::string> OpenBoard::stillCleared(uint64_t clearSeq) const {
  std::vector<std::string> out;
  // An object whose deletedSeq is still the clear's seq was removed by that clear and not brought
  // back; a later delete leaves deletedSeq unchanged, since apply skips objects already deleted.
  for (const auto& [id, object] : objects)
    if (object.deletedSeq == clearSeq) out.push_back(id);
  // Sorted so the list comes out in the same order however the objects map iterates.
  std::sort(out.begin(), out.end());
  return out;
}

const collab::PageState& OpenBoard::pageState(Database& db, const std::string& pageId) {
  auto it = pageStates.find(pageId);
  // Built from the database the first time a page is asked for, then kept current by apply and
  // dropped when the page is deleted.
  if (it == pageStates.end()) it = pageStates.emplace(pageId, buildPage(db, board.id, pageId, false)).first;
  return it->second;
}

void OpenBoard::setZKey(const std::string& pageId, const std::string& id, const std::string& zKey) {
  // dropZKey reads the object's stored page and key, so the old entry goes before the new key is
  // written and the object is never listed under two keys.
  dropZKey(id);
  objects[id].zKey = zKey;
  liveZKeys_[pageId][zKey].insert(id);
}

void OpenBoard::dropZKey(const std::string& id) {
  const auto object = objects.find(id);
  // Objects absent from the map or the index are ignored; an emptied key entry is erased so
  // zKeyTaken sees no holder.
  if (object == objects.end()) return;
  auto page = liveZKeys_.find(object->second.pageId);
  if (page == liveZKeys_.end()) return;
  if (auto it = page->second.find(object->second.zKey); it != page->second.end()) {
    it->second.erase(id);
    // Removing the emptied entry is what lets zKeyTaken treat the key as free again.
    if (it->second.empty()) page->second.erase(it);
  }
}

namespace {

// The live page that takes `pageId`'s place among `live` (page → idx): the previous one in page
// order (idx, then id), else the next; empty when there is none.
std::string neighbourAmong(const std::map<std::string, int64_t>& live, const std::string& pageId) {
  // Pairs of (idx, id) sort into page order with the id breaking ties. With a:0, b:1, c:2,
  // removing b gives a and removing a gives b; a lone page gives empty, and a pageId not among
  // them gives the first page.
  std::vector<std::pair<int64_t, std::string>> order;
  for (const auto& [id, idx] : live) order.emplace_back(idx, id);
  std::sort(order.begin(), order.end());
  const auto at = std::find_if(order.begin(), order.end(), [&](const auto& p) { return p.second == pageId; });
  if (at == order.end()) return order.empty() ? std::string() : order.front().second;
  if (at != order.begin()) return std::prev(at)->second;
  return std::next(at) != order.end() ? std::next(at)->second : std::string();
}

// The page turns of a board, replayed from its log: the page it was made with from 0, every
// SetCurrentPage, and every deletion of the current page (the class went to its neighbour, with
// the page order of that moment rebuilt from the AddPage and DeletePage ops before it).
std::map<uint64_t, std::string> pageTurnsOf(Database& db, const std::string& boardId,
                                            const std::map<std::string, PageRecord>& pages) {
  std::string first;
  {
    // The page the board was made with is the only one no AddPage brought.
    auto row = db.prepare("SELECT id FROM board_pages WHERE board_id = ?1 AND added_by = '' LIMIT 1");
    row.bind(1, boardId);
    // The first row with an empty added_by is taken as the page the board was made with.
    if (row.step()) first = row.text(0);
  }
  // Without that page there is no history to replay, and load falls back to the board row alone.
  if (first.empty()) return {};
  struct Event {
    enum Kind { Add, Delete, Turn } kind;
    std::string pageId;
    int64_t idx = 0;
  };
  // Keyed by seq so the replay runs in log order, one event per seq.
  std::map<uint64_t, Event> events;
  {
    // Board-level ops are stored without a page; of them, the page turns.
    auto row = db.prepare("SELECT seq, op FROM board_ops WHERE board_id = ?1 AND page_id = '' ORDER BY seq");
    row.bind(1, boardId);
    while (row.step()) {
      collab::v1::Op op;
      // Rows that fail to parse are skipped.
      if (op.ParseFromString(row.blob(1)) && op.has_set_current_page())
        events[static_cast<uint64_t>(row.integer(0))] = {Event::Turn, op.set_current_page().page_id()};
    }
  }
  {
    // No op names a page before its AddPage: the first op of every added page is that AddPage.
    auto row = db.prepare(
        "SELECT o.seq, o.op FROM board_ops o JOIN (SELECT page_id, MIN(seq) AS seq FROM board_ops WHERE board_id = ?1 "
        "AND page_id <> '' GROUP BY page_id) f ON f.seq = o.seq WHERE o.board_id = ?1");
    row.bind(1, boardId);
    while (row.step()) {
      collab::v1::Op op;
      // Only each page's earliest op is read, and it becomes an Add only if it parses as an
      // AddPage.
      if (op.ParseFromString(row.blob(1)) && op.has_add_page())
        events[static_cast<uint64_t>(row.integer(0))] = {Event::Add, op.add_page().page_id(), op.add_page().idx()};
    }
  }
  for (const auto& [id, page] : pages) {
    // Deletions come from the page records, at the seq that deleted each page.
    if (page.deletedSeq != 0) events[page.deletedSeq] = {Event::Delete, id};
  }
  std::map<uint64_t, std::string> turns{{0, first}};
  // `live` holds each page's idx as it stood at the event being replayed, starting with the first
  // page alone at 0.
  std::map<std::string, int64_t> live{{first, 0}};
  std::string current = first;
  for (const auto& [seq, e] : events) {
    switch (e.kind) {
      case Event::Add:
        // An added page shifts every page at or after its idx up by one, as apply and writeDelta
        // do.
        for (auto& [id, idx] : live)
          if (idx >= e.idx) ++idx;
        live[e.pageId] = e.idx;
        break;
      case Event::Delete: {
        const auto it = live.find(e.pageId);
        if (it == live.end()) break;
        // Deleting the current page records a turn to its neighbour at the deleting seq; with no
        // neighbour left, current stays and no turn is recorded.
        if (e.pageId == current) {
          if (auto next = neighbourAmong(live, e.pageId); !next.empty()) current = turns[seq] = std::move(next);
        }
        // The idx is read before erasing so the pages after it can close the gap.
        const int64_t gone = it->second;
        live.erase(it);
        for (auto& [id, idx] : live)
          if (idx > gone) --idx;
        break;
      }
      case Event::Turn:
        // A SetCurrentPage is recorded as given, whether or not its page is in `live`.
        current = turns[seq] = e.pageId;
        break;
    }
  }
  return turns;
}

}  // namespace

// Answers nullopt when loadBoard finds no board, and uses empty staff when the session has none.
// Objects with deletedSeq 0 enter the z-key index; a clear whose removed blob fails to parse keeps
// an empty list. committedOps maps every logged op id to its seq, which lets a repeated op id be
// answered without committing again.
std::optional<OpenBoard> OpenBoard::load(Database& db, const std::string& boardId, Millis now) {
  auto record = loadBoard(db, boardId, now);
  if (!record) return std::nullopt;
  OpenBoard open;
  open.board = std::move(*record);
  open.staff = sessionStaffOf(db, open.board.sessionId).value_or(SessionStaff{});
  for (auto& page : pagesOf(db, boardId)) {
    const std::string id = page.id;
    open.pages.emplace(id, std::move(page));
  }
  {
    auto row = db.prepare("SELECT id, page_id, uid, z_key, deleted_seq FROM board_objects WHERE board_id = ?1");
    row.bind(1, boardId);
    while (row.step()) {
      const std::string id = row.text(0);
      auto& object = open.objects[id];
      object = {row.text(1), row.text(2), row.text(3), static_cast<uint64_t>(row.integer(4))};
      if (object.deletedSeq == 0) open.liveZKeys_[object.pageId][object.zKey].insert(id);
    }
  }
  {
    auto row = db.prepare("SELECT seq, page_id, at, restore_seq, removed FROM board_clears WHERE board_id = ?1");
    row.bind(1, boardId);
    while (row.step()) {
      // The fields are the page, the clear's time and the seq that restored it, with the removed
      // objects filled in below.
      ClearEntry clear{row.text(1), row.integer(2), static_cast<uint64_t>(row.integer(3)), {}};
      collab::v1::PageSnapshot removed;
      if (removed.ParseFromString(row.blob(4)))
        clear.removed.assign(removed.objects().begin(), removed.objects().end());
      open.clears.emplace(static_cast<uint64_t>(row.integer(0)), std::move(clear));
    }
  }
  {
    auto row = db.prepare("SELECT op_id, seq FROM board_ops WHERE board_id = ?1");
    row.bind(1, boardId);
    while (row.step()) open.committedOps.emplace(row.text(0), static_cast<uint64_t>(row.integer(1)));
  }
  // Pages must already be loaded, since the replay takes its deletions from them.
  open.pageTurns = pageTurnsOf(db, boardId, open.pages);
  // Whatever the log does not tell, the board's own row says where the class is now.
  if (open.pageTurns.empty() || open.currentPageAt(open.board.headSeq) != open.board.currentPageId)
    open.pageTurns[open.board.headSeq] = open.board.currentPageId;
  return open;
}

const std::string& OpenBoard::currentPageAt(uint64_t seq) const {
  // The last turn at or before `seq`: with turns {0: a, 12: b}, seq 11 gives a and seq 12 gives b.
  // Before every turn it falls back to the board's current page.
  auto it = pageTurns.upper_bound(seq);
  if (it == pageTurns.begin()) return board.currentPageId;
  return std::prev(it)->second;
}

// Only live pages are candidates, so the neighbour is never a deleted page.
std::string OpenBoard::neighbourOf(const std::string& pageId) const {
  std::map<std::string, int64_t> live;
  for (const auto& [id, page] : pages) {
    if (page.deletedSeq == 0) live.emplace(id, page.idx);
  }
  return neighbourAmong(live, pageId);
}

void OpenBoard::apply(const BoardDelta& delta, const collab::v1::Op& op, const std::string& uid) {
  // The head seq and the op id are recorded first, so a resend of this op is recognised from now
  // on.
  board.headSeq = delta.seq;
  committedOps.emplace(delta.opId, delta.seq);

  if (delta.added) {
    // Page and owner are set before setZKey, which files the key under the page passed to it.
    auto& object = objects[delta.added->id];
    object.pageId = delta.pageId;
    object.uid = delta.added->uid;
    setZKey(delta.pageId, delta.added->id, delta.added->zKey);
  }
  if (delta.reordered) setZKey(delta.pageId, delta.reordered->first, delta.reordered->second);
  for (const auto& id : delta.deleted) {
    auto it = objects.find(id);
    // Objects missing or already deleted are skipped, so the first deleting seq stands, as the
    // SQL's deleted_seq = 0 condition keeps it.
    if (it == objects.end() || it->second.deletedSeq != 0) continue;
    dropZKey(id);
    it->second.deletedSeq = delta.seq;
  }
  if (delta.clear) clears[delta.seq] = *delta.clear;
  if (delta.pageCleared) pages[delta.pageId].clearedSeq = delta.seq;
  if (delta.restoredClear) {
    clears[*delta.restoredClear].restoreSeq = delta.seq;
    // Restored objects become live again and return to the index under the page and key they had.
    for (const auto& id : delta.restored) {
      auto& object = objects[id];
      object.deletedSeq = 0;
      liveZKeys_[object.pageId][object.zKey].insert(id);
    }
  }
  if (delta.pageAdded) {
    // Live pages at or after the new idx shift up by one before the new page is stored, matching
    // the two SQL statements below.
    for (auto& [id, page] : pages)
      if (page.deletedSeq == 0 && page.idx >= delta.pageAdded->idx) ++page.idx;
    pages[delta.pageAdded->id] = *delta.pageAdded;
  }
  if (delta.pageDeleted) {
    auto& page = pages[delta.pageId];
    page.deletedSeq = delta.seq;
    // Live pages after the deleted one shift down by one to close the gap.
    for (auto& [id, other] : pages)
      if (other.deletedSeq == 0 && other.idx > page.idx) --other.idx;
  }
  if (delta.background) pages[delta.pageId].background = *delta.background;

  if (delta.currentPageId) {
    board.currentPageId = *delta.currentPageId;
    // A page turn is also recorded at this seq, so currentPageAt answers for past seqs.
    pageTurns[delta.seq] = *delta.currentPageId;
  }
  if (delta.visible) board.visible = *delta.visible;
  if (delta.followTeacher) board.followTeacher = *delta.followTeacher;
  if (delta.showAuthors) board.showAuthors = *delta.showAuthors;
  if (delta.spotlightSound) board.spotlightSound = *delta.spotlightSound;
  if (delta.readAloud) board.readAloud = *delta.readAloud;
  if (delta.mathFamily) board.mathFamily = *delta.mathFamily;
  if (delta.perm) board.perm = *delta.perm;
  if (delta.stage) board.stage = *delta.stage;
  if (delta.showcase) board.showcase = *delta.showcase;

  // The page's live objects, by the same rules the page reads fold the log with.
  if (!delta.pageId.empty()) {
    // Only a page state already built is updated, by the same fold page reads use; one not built
    // yet is read later from the tables.
    if (auto state = pageStates.find(delta.pageId); state != pageStates.end()) {
      collab::apply(state->second, op, uid, delta.seq);
      if (delta.restoredClear) {
        const std::set<std::string> back(delta.restored.begin(), delta.restored.end());
        // Restored objects are copied back from the snapshots the clear kept, matched by id.
        for (const auto& object : clears[*delta.restoredClear].removed)
          if (back.count(object.id())) state->second.objects[object.id()] = object;
      }
    }
  }
  // A deleted page's cached state is dropped rather than kept up to date.
  if (delta.pageDeleted) pageStates.erase(delta.pageId);
}

void writeDelta(Database& db, const std::string& boardId, const BoardDelta& delta, const std::string& addedBy) {
  const auto seq = static_cast<int64_t>(delta.seq);
  if (delta.added) {
    // On an id already present only uid and z_key change; page_id and created_seq keep their first
    // values.
    db.prepare(
          "INSERT INTO board_objects (board_id, id, page_id, uid, z_key, created_seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
          "ON CONFLICT (board_id, id) DO UPDATE SET uid = excluded.uid, z_key = excluded.z_key")
        .bindAll({boardId, delta.added->id, delta.pageId, delta.added->uid, delta.added->zKey, seq})
        .run();
  }
  if (delta.reordered) {
    db.prepare("UPDATE board_objects SET z_key = ?3 WHERE board_id = ?1 AND id = ?2")
        .bindAll({boardId, delta.reordered->first, delta.reordered->second})
        .run();
  }
  // The deleted_seq = 0 condition keeps the first deleting seq, as apply does.
  for (const auto& id : delta.deleted) {
    db.prepare("UPDATE board_objects SET deleted_seq = ?3 WHERE board_id = ?1 AND id = ?2 AND deleted_seq = 0")
        .bindAll({boardId, id, seq})
        .run();
  }
  if (delta.clear) {
    collab::v1::PageSnapshot removed;
    for (const auto& object : delta.clear->removed) *removed.add_objects() = object;
    // The removed objects are stored as one PageSnapshot blob, which load parses back.
    db.prepare("INSERT INTO board_clears (board_id, seq, page_id, at, removed) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bindAll({boardId, seq, delta.pageId, int64_t{delta.clear->at}})
        .bindBlob(5, removed.SerializeAsString())
        .run();
  }
  if (delta.pageCleared) {
    db.prepare("UPDATE board_pages SET cleared_seq = ?3 WHERE board_id = ?1 AND id = ?2")
        .bindAll({boardId, delta.pageId, seq})
        .run();
  }
  if (delta.restoredClear) {
    const auto clearSeq = static_cast<int64_t>(*delta.restoredClear);
    // Every object still carrying the clear's seq becomes live again, and the clear records its
    // restoring seq and the restored ids as JSON.
    db.prepare("UPDATE board_objects SET deleted_seq = 0 WHERE board_id = ?1 AND deleted_seq = ?2")
        .bindAll({boardId, clearSeq})
        .run();
    db.prepare("UPDATE board_clears SET restore_seq = ?3, restored_ids = ?4 WHERE board_id = ?1 AND seq = ?2")
        .bindAll({boardId, clearSeq, seq, nlohmann::json(delta.restored).dump()})
        .run();
  }
  if (const auto& page = delta.pageAdded) {
    // The shift runs before the insert, so the new page keeps its own idx while live pages at or
    // after it move up.
    db.prepare("UPDATE board_pages SET idx = idx + 1 WHERE board_id = ?1 AND deleted_seq = 0 AND idx >= ?2")
        .bindAll({boardId, page->idx})
        .run();
    db.prepare(
          "INSERT INTO board_pages (board_id, id, idx, background, title, assigned, link_board_id, link_page_id, "
          "link_source_idx, added_by, share_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bindAll({boardId, page->id, page->idx, int64_t{page->background},
                  page->title ? SqlValue(*page->title) : SqlValue(nullptr), int64_t{page->assigned},
                  page->linkBoardId ? SqlValue(*page->linkBoardId) : SqlValue(nullptr),
                  page->linkPageId ? SqlValue(*page->linkPageId) : SqlValue(nullptr),
                  page->linkSourceIdx ? SqlValue(*page->linkSourceIdx) : SqlValue(nullptr), addedBy,
                  page->shareId ? SqlValue(*page->shareId) : SqlValue(nullptr)})
        .run();
  }
  if (delta.pageDeleted) {
    db.prepare("UPDATE board_pages SET deleted_seq = ?3 WHERE board_id = ?1 AND id = ?2")
        .bindAll({boardId, delta.pageId, seq})
        .run();
    // The subquery reads the deleted page's idx, which neither update changes, and only live pages
    // after it move down.
    db.prepare(
          "UPDATE board_pages SET idx = idx - 1 WHERE board_id = ?1 AND deleted_seq = 0 AND idx > "
          "(SELECT idx FROM board_pages WHERE board_id = ?1 AND id = ?2)")
        .bindAll({boardId, delta.pageId})
        .run();
  }
  if (delta.background) {
    db.prepare("UPDATE board_pages SET background = ?3 WHERE board_id = ?1 AND id = ?2")
        .bindAll({boardId, delta.pageId, int64_t{*delta.background}})
        .run();
  }
  // Binds the value as ?1 and the board id as ?2, the order every statement below uses.
  const auto setColumn = [&](const char* sql, const SqlValue& value) { db.prepare(sql).bindAll({value, boardId}).run(); };
  if (delta.currentPageId) setColumn("UPDATE boards SET current_page_id = ?1 WHERE id = ?2", *delta.currentPageId);
  if (delta.visible) setColumn("UPDATE boards SET visible = ?1 WHERE id = ?2", int64_t{*delta.visible});
  if (delta.followTeacher) setColumn("UPDATE boards SET follow_teacher = ?1 WHERE id = ?2", int64_t{*delta.followTeacher});
  if (delta.showAuthors) setColumn("UPDATE boards SET show_authors = ?1 WHERE id = ?2", int64_t{*delta.showAuthors});
  if (delta.spotlightSound)
    setColumn("UPDATE boards SET spotlight_sound = ?1 WHERE id = ?2", int64_t{*delta.spotlightSound});
  if (delta.readAloud) setColumn("UPDATE boards SET read_aloud = ?1 WHERE id = ?2", int64_t{*delta.readAloud});
  // An outer value holding an empty inner value writes NULL.
  if (delta.mathFamily) {
    setColumn("UPDATE boards SET math_family = ?1 WHERE id = ?2",
              *delta.mathFamily ? SqlValue(int64_t{**delta.mathFamily}) : SqlValue(nullptr));
  }
  if (delta.stage) {
    db.prepare("UPDATE boards SET stage = ?1 WHERE id = ?2").bindBlob(1, delta.stage->SerializeAsString()).bind(2, boardId).run();
  }
  if (delta.showcase) {
    auto update = db.prepare("UPDATE boards SET showcase = ?1 WHERE id = ?2");
    // A showcase set to none writes NULL to the column.
    if (*delta.showcase) update.bindBlob(1, (*delta.showcase)->SerializeAsString());
    else update.bind(1, nullptr);
    update.bind(2, boardId).run();
  }
  if (const auto& playback = delta.playback) {
    // The row is chosen by the board id inside the playback message, not by boardId.
    db.prepare("UPDATE boards SET playback = ?1 WHERE id = ?2")
        .bindBlob(1, playback->SerializeAsString())
        .bind(2, playback->board_id())
        .run();
  }
  if (const auto& perm = delta.perm) {
    // The whole table is written at once: writers as JSON, the auto flag, the stage uid and the
    // new version.
    db.prepare("UPDATE boards SET writers = ?1, writers_auto = ?2, stage_uid = ?3, permission_version = ?4 WHERE id = ?5")
        .bindAll({writersJson(perm->writers), int64_t{perm->writersAuto}, perm->stageUid,
                  static_cast<int64_t>(perm->version), boardId})
        .run();
  }
}

}  // namespace norvanta::server
