// What must hold for a page after any op, whatever the op's content.
#pragma once

#include <string>

#include "board_model/page_state.h"

namespace norvanta::collab {

// Empty when every invariant holds; otherwise the first one broken.
std::string brokenInvariant(const PageState& before, const PageState& after, const v1::Op& op,
                            std::optional<std::uint64_t> seq);

// The snapshot of the page lists every object once, in strict drawing order, in a normal form
// that a second round trip leaves alone, and survives encoding and decoding unchanged.
std::string brokenSnapshot(const PageState& page);

}  // namespace norvanta::collab
