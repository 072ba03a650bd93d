#pragma once
// A board that connections are writing on, held in memory: the board row, its pages, an index of
// every object it ever had (live or deleted), its clears, the op ids it committed, and the live
// objects of the pages ops touched. The op checks read only this; each committed op changes it
// by the same `BoardDelta` that was written to the store in the op's transaction, after that
// transaction committed, so it always equals what the store holds.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "auth/watch_rights.h"
#include "board_model/page_state.h"
#include "board_store/board_store.h"
#include "store/database.h"

namespace norvanta::server {

struct ObjectEntry {
  std::string pageId;
  std::string uid;  // owner
  std::string zKey;
  uint64_t deletedSeq = 0;  // 0 while live
};

struct ClearEntry {
  std::string pageId;
  Millis at = 0;
  uint64_t restoreSeq = 0;                     // 0 while not restored
  std::vector<collab::v1::BoardObject> removed;  // the objects as they were when cleared
};

// What one committed op changes on the board, both in the store and in memory.
struct BoardDelta {
  uint64_t seq = 0;
  std::string opId;
  std::string pageId;  // empty for board-level ops

  struct Added {
    std::string id, uid, zKey;
  };
  std::optional<Added> added;                                   // AddObject (new, or the same id again)
  std::optional<std::pair<std::string, std::string>> reordered;  // Reorder: object id, its z-key
  std::vector<std::string> deleted;                              // Delete, ClearPage
  std::optional<uint64_t> restoredClear;                         // Restore: the clear undone
  std::vector<std::string> restored;                             // ... and the ids it brings back
  std::optional<ClearEntry> clear;                               // ClearPage: its row
  bool pageCleared = false;                                      // a full clear: the page's cleared_seq
  std::optional<PageRecord> pageAdded;                           // AddPage, at its index
  bool pageDeleted = false;                                      // DeletePage
  std::optional<int> background;                                 // SetPageBackground

  std::optional<std::string> currentPageId;
  std::optional<bool> visible, followTeacher, showAuthors, spotlightSound, readAloud;
  std::optional<std::optional<int>> mathFamily;  // set to a family, or back to the class's subject
  std::optional<PermTable> perm;
  std::optional<collab::v1::StageSource> stage;                 // SetStageSource, SetStageFrame
  std::optional<std::optional<collab::v1::Showcase>> showcase;  // SetShowcase: what is shown, or nothing
  std::optional<collab::v1::TabPlayback> playback;              // written on the tab it names
};

struct OpenBoard {
  BoardRecord board;  // `closedAt` as of the load; `closedAtNow` tells it at a later time
  SessionStaff staff;
  std::map<std::string, PageRecord> pages;
  std::unordered_map<std::string, ObjectEntry> objects;
  std::map<uint64_t, ClearEntry> clears;  // by the seq of the clear
  std::unordered_map<std::string, uint64_t> committedOps;  // op id → seq
  // Live objects of the pages that were read since the board opened, kept in step with ops.
  std::map<std::string, collab::PageState> pageStates;
  // The page the class was on from each seq on: the board's first page from 0, then every
  // committed SetCurrentPage and every deletion of the current page (the class moves to its
  // neighbour).
  std::map<uint64_t, std::string> pageTurns;

  std::optional<Millis> closedAtNow(Millis now) const;
  const PageRecord* livePage(const std::string& pageId) const;
  size_t livePageCount() const;
  // The page the class was on once the op at `seq` had been applied.
  const std::string& currentPageAt(uint64_t seq) const;
  // The live page that takes a deleted page's place, as every client picks it: the previous live
  // page in page order (idx, then id), else the next; empty when there is none.
  std::string neighbourOf(const std::string& pageId) const;
  bool isStaff(const std::string& uid) const;
  // The live object holding `zKey` on the page, other than `exceptId`.
  bool zKeyTaken(const std::string& pageId, const std::string& zKey, const std::string& exceptId) const;
  // What is left to restore of a clear: the ids it removed that are still removed by it.
  std::vector<std::string> stillCleared(uint64_t clearSeq) const;
  // The page's live objects (read from the store the first time).
  const collab::PageState& pageState(Database& db, const std::string& pageId);

  // The board as it stands in the store, or nullopt when there is none.
  static std::optional<OpenBoard> load(Database& db, const std::string& boardId, Millis now);

  // A committed op: `op` is its canonical form, `uid` its sender.
  void apply(const BoardDelta& delta, const collab::v1::Op& op, const std::string& uid);

 private:
  // page → z-key → the live objects holding it (one, unless a restore brought back a taken key)
  std::map<std::string, std::map<std::string, std::set<std::string>>> liveZKeys_;
  void setZKey(const std::string& pageId, const std::string& id, const std::string& zKey);
  void dropZKey(const std::string& id);
};

// Writes what `delta` changes to the store (inside the caller's transaction).
void writeDelta(Database& db, const std::string& boardId, const BoardDelta& delta, const std::string& addedBy);

}  // namespace norvanta::server
