/*
 * Holds one shared in-memory board per board id behind a mutex: loaded from the store on first
 * request, and let go on drop or when its session ends.
 */
#include "board_store/open_boards.h"

namespace norvanta::server {

std::shared_ptr<OpenBoard> OpenBoards::get(Database& db, const std::string& boardId, Millis now) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = boards_.find(boardId); it != boards_.end()) return it->second;
  }
  // Loaded without the lock held. When two callers race, try_emplace keeps the board inserted
  // first, and both callers return that one.
  auto loaded = OpenBoard::load(db, boardId, now);
  if (!loaded) return nullptr;
  auto board = std::make_shared<OpenBoard>(std::move(*loaded));
  std::lock_guard lock(mutex_);
  return boards_.try_emplace(boardId, std::move(board)).first->second;
}

void OpenBoards::drop(const std::string& boardId) {
  std::lock_guard lock(mutex_);
  boards_.erase(boardId);
}

void OpenBoards::dropSession(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  std::erase_if(boards_, [&](const auto& entry) { return entry.second->board.sessionId == sessionId; });
}

size_t OpenBoards::size() const {
  std::lock_guard lock(mutex_);
  return boards_.size();
}

}  // namespace norvanta::server
