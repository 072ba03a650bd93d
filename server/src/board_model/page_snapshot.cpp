/*
 * Orders a page's objects for drawing and packs them, with the page's seq and class view, into a
 * snapshot. snapshotOf takes its order from inDrawingOrder, which sorts pointers with drawsBelow.
 */
#include "board_model/page_snapshot.h"

#include <algorithm>
#include <string>

#include "board_model/code_unit_order.h"

namespace norvanta::collab {

bool drawsBelow(const v1::BoardObject& a, const v1::BoardObject& b) {
  if (a.z_key() != b.z_key()) return lessByCodeUnit(a.z_key(), b.z_key());
  // Ids break ties, so the order is total because the ids are unique map keys.
  return lessByCodeUnit(a.id(), b.id());
}

std::vector<const v1::BoardObject*> inDrawingOrder(const PageState& page) {
  std::vector<const v1::BoardObject*> out;
  out.reserve(page.objects.size());
  // These pointers point into the page's map and stay valid only while the page is not changed.
  for (const auto& [id, object] : page.objects) out.push_back(&object);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return drawsBelow(*a, *b); });
  return out;
}

v1::PageSnapshot snapshotOf(const PageState& page, std::string_view pageId) {
  v1::PageSnapshot snapshot;
  snapshot.set_page_id(std::string(pageId));
  snapshot.set_seq(page.seq);
  snapshot.mutable_objects()->Reserve(static_cast<int>(page.objects.size()));
  for (const auto* object : inDrawingOrder(page)) *snapshot.add_objects() = *object;
  if (page.view) *snapshot.mutable_view() = *page.view;
  return snapshot;
}

}  // namespace norvanta::collab
