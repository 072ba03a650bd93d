// The snapshot of a page that late joiners load: live objects in drawing order with their owners.
#pragma once

#include <string_view>
#include <vector>

#include "board_model/page_state.h"
#include "norvanta/collab/v1/collab.pb.h"

namespace norvanta::collab {

// Drawing order: ascending z_key, ties by ascending id, both by UTF-16 code unit.
bool drawsBelow(const v1::BoardObject& a, const v1::BoardObject& b);

// The page's objects bottom to top.
std::vector<const v1::BoardObject*> inDrawingOrder(const PageState& page);

v1::PageSnapshot snapshotOf(const PageState& page, std::string_view pageId = {});

}  // namespace norvanta::collab
