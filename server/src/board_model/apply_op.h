// Applying one committed op to a page, by the same rules as every client's board model, so the
// snapshots the server builds equal what the clients hold after the same ops.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "board_model/page_state.h"

namespace norvanta::collab {

// Transforms list at most this many ids; later ids are ignored.
inline constexpr std::size_t XF_MAX_IDS = 300;

// `uid` is the sender (the owner of an added object unless the op names one). When `seq` is
// given and greater than the page's, the page's seq becomes it, whatever the op does.
PageChange apply(PageState& page, const v1::Op& op, std::string_view uid, std::optional<std::uint64_t> seq);

}  // namespace norvanta::collab
