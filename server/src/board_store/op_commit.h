#pragma once
// One op from a board connection: the checks in the order clients rely on, then in one SQLite
// transaction the next seq, the canonical form, the log row and what the op does to objects,
// pages and the board. A repeated op id answers its original acknowledgement and changes
// nothing. Killing the process at any point leaves either the whole op or none of it.
#include <optional>
#include <string>

#include "board_store/op_rules.h"
#include "norvanta/collab/v1/sync.pb.h"
#include "store/database.h"
#include "util/clock.h"

namespace norvanta::server {

struct OpSubmitter {
  std::string boardId;
  std::string uid;
  BoardRole role = BoardRole::Staff;
  std::optional<int64_t> clockOffsetMs;  // server minus device clock, from the hello
  bool late = false;                     // the connection came back after a long outage
  int64_t helloAtMs = 0;                 // server time of its hello
};

struct OpOutcome {
  std::optional<v1::Ack> ack;        // accepted now or before
  std::optional<v1::Reject> reject;  // refused
  // A new commit: what every connection of the board hears.
  std::optional<v1::OpBroadcast> broadcast;
  std::optional<PermTable> permChanged;  // the op changed the permission table
  uint64_t headSeq = 0;
};

OpOutcome submitOp(Database& db, const Clock& clock, const OpSubmitter& sender, const v1::Op& op);

}  // namespace norvanta::server
