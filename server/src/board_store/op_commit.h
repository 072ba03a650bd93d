#pragma once
// One op from a board connection: the checks (against the board held in memory), then in one
// SQLite transaction the next seq, the canonical form, the log row and what the op does to
// objects, pages and the board; then the same change to the board in memory. A repeated op id
// answers its original acknowledgement and changes nothing. Killing the process at any point
// leaves either the whole op or none of it.
#include <optional>
#include <string>

#include "board_store/material_tabs.h"
#include "board_store/op_checks.h"
#include "board_store/open_boards.h"
#include "norvanta/collab/v1/sync.pb.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

struct OpOutcome {
  std::optional<v1::Ack> ack;        // accepted now or before
  std::optional<v1::Reject> reject;  // refused
  // A new commit: what every connection of the board hears.
  std::optional<v1::OpBroadcast> broadcast;
  std::optional<PermTable> permChanged;  // the op changed the permission table
  uint64_t headSeq = 0;
  // A tab hidden or shown by this op (its parent hears it), and a showcase it ended.
  std::optional<bool> tabVisible;
  std::optional<BoardChanges::EndedShowcase> endedShowcase;
};

OpOutcome submitOp(Database& db, const Clock& clock, OpenBoards& boards, const OpSubmitter& sender, const v1::Op& op);

// The log row of a committed op with the acknowledgement a resend gets, and the board's new head
// (inside the caller's transaction).
void writeOpRow(Database& db, const std::string& boardId, uint64_t seq, const v1::Op& op, const std::string& uid,
                Millis now, bool late, const v1::Ack& ack);

}  // namespace norvanta::server
