#pragma once
// Boards as stored: the board row with its permission table and options, its pages, and the
// reads and writes the op log, the GraphQL resolvers and the HTTP reads share. Prepared
// statements only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_store/op_rules.h"
#include "norvanta/collab/v1/sync.pb.h"
#include "school/entry_rules.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

struct BoardRecord {
  std::string id;
  std::string sessionId;
  std::string kind;  // BOARD: the session's shared board; MATERIAL, SCREEN: its tabs; WORKSPACE
  std::string currentPageId;
  PermTable perm;
  bool visible = true;
  bool followTeacher = false;
  bool showAuthors = false;
  bool spotlightSound = true;
  bool readAloud = true;
  std::optional<int> mathFamily;  // none = the class's subject
  std::optional<Millis> closedAt;  // closed, or its class session is over (as of the read)
  std::optional<Millis> closedOnPurpose;  // closed by someone, whatever its session's times
  LessonTimes lesson;                     // its class session's times, for `closedAt` at a later time
  uint64_t headSeq = 0;

  // A tab (material tab or screen board): the board that holds it, its place on the strip, its
  // own name (none = the file's), its material, and when it was removed.
  std::optional<std::string> parentBoardId;
  int64_t tabIdx = 0;
  std::optional<std::string> title;
  std::optional<std::string> materialId;
  std::optional<Millis> removedAt;
  std::optional<std::string> ownerId;  // a student's workspace: its owner
  // A class board: what the class sees (none = never switched: the board) and the student work
  // being shown. A media tab: its class-wide playback (none = never played).
  std::optional<collab::v1::StageSource> stage;
  std::optional<collab::v1::Showcase> showcase;
  std::optional<collab::v1::TabPlayback> playback;

  bool isTab() const { return parentBoardId.has_value(); }
};

struct PageRecord {
  std::string id;
  int64_t idx = 0;
  int background = 1;
  std::optional<std::string> title;
  bool assigned = false;
  std::optional<std::string> linkBoardId, linkPageId;
  std::optional<int64_t> linkSourceIdx;
  uint64_t clearedSeq = 0;
  uint64_t deletedSeq = 0;
  std::optional<std::string> shareId;  // a screen board's page: its share round
};

// When the board closed, as of `now`: when closed on purpose, else once its class session is over.
std::optional<Millis> boardClosedAt(const BoardRecord& board, Millis now);

// A board as it stands at `now` (which tells whether its class session is over).
std::optional<BoardRecord> loadBoard(const Database& db, const std::string& boardId, Millis now);
std::optional<BoardRecord> sharedBoardOfSession(const Database& db, const std::string& sessionId, Millis now);
// Pages in display order (deleted ones included; `deletedSeq` tells them apart).
std::vector<PageRecord> pagesOf(const Database& db, const std::string& boardId);
std::optional<PageRecord> pageOf(const Database& db, const std::string& boardId, const std::string& pageId);
size_t livePageCount(const Database& db, const std::string& boardId);

// The shared board of a class session, created with one plain page when it does not exist yet.
// `created` tells whether this call made it. Runs inside the caller's transaction.
BoardRecord ensureSharedBoard(Database& db, const std::string& sessionId, Millis now, bool& created);

// Staff: the lead teacher or the assistant of the board's class session; Student: a student of
// its class who is in the session's room; nullopt: neither.
std::optional<BoardRole> boardRoleOf(const Database& db, const struct SessionInfo& login, const BoardRecord& board);

std::string writersJson(const std::vector<std::string>& writers);

}  // namespace norvanta::server
