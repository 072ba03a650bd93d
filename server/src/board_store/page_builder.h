#pragma once
// A page's live objects at the board's latest seq: the last stored snapshot of the page with
// the page's later ops applied by the shared page rules. Every `SNAPSHOT_EVERY_OPS` ops folded
// in, the result is stored back (Brotli-compressed) so later reads start from it.
#include <cstdint>
#include <optional>
#include <string>

#include "board_model/page_state.h"
#include "norvanta/collab/v1/collab.pb.h"
#include "store/database.h"

namespace norvanta::server {

inline constexpr size_t SNAPSHOT_EVERY_OPS = 200;

// The page as it stands after every committed op. With `storeBack`, a snapshot is written when
// enough ops were applied (the caller's transaction, if any, holds it).
collab::PageState buildPage(Database& db, const std::string& boardId, const std::string& pageId, bool storeBack);

// The snapshot served to clients: the page at the board's head seq.
collab::v1::PageSnapshot pageSnapshot(Database& db, const std::string& boardId, const std::string& pageId,
                                      uint64_t headSeq);

std::string brotliCompress(const std::string& bytes);
std::optional<std::string> brotliDecompress(const std::string& bytes);

}  // namespace norvanta::server
