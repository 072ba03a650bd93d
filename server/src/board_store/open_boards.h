#pragma once
// The boards held in memory while connections write on them (see open_board.h). Ops are
// committed on the I/O thread; a change to a board made anywhere else (a resolver closing or
// rearranging it) must `drop` it so the next op reads the store afresh.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "board_store/open_board.h"

namespace norvanta::server {

class OpenBoards {
 public:
  // The board's state, read from the store the first time; null when there is no such board.
  std::shared_ptr<OpenBoard> get(Database& db, const std::string& boardId, Millis now);
  // Lets the state go: nobody writes on the board any more, or the store changed beside it.
  void drop(const std::string& boardId);
  // Lets every board of a class session go (the session ended and closed them in the store).
  void dropSession(const std::string& sessionId);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<OpenBoard>> boards_;
};

}  // namespace norvanta::server
