#include "page_invariants.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

#include "board_model/normal_form.h"
#include "board_model/page_snapshot.h"
#include "board_model/transform_objects.h"

namespace norvanta::collab {

using google::protobuf::util::MessageDifferencer;

std::string brokenInvariant(const PageState& before, const PageState& after, const v1::Op& op,
                            std::optional<std::uint64_t> seq) {
  const std::uint64_t wantSeq = seq ? std::max(before.seq, *seq) : before.seq;
  if (after.seq != wantSeq) return "seq";
  for (const auto& [id, object] : after.objects)
    if (id != object.id()) return "object stored under another id";
  const std::size_t most = before.objects.size() + (op.kind_case() == v1::Op::kAddObject ? 1 : 0);
  if (after.objects.size() > most) return "objects appeared";
  if (!v1::PageBackground_IsValid(after.background) || after.background == v1::PAGE_BACKGROUND_UNSPECIFIED)
    return "background";
  if (after.view && after.view->zoom() == 0) return "view without zoom";

  switch (op.kind_case()) {
    case v1::Op::kAddObject:
    case v1::Op::kSetProps:
    case v1::Op::kDelete:
    case v1::Op::kReorder:
    case v1::Op::kClearPage:
    case v1::Op::kTransformObjects:
    case v1::Op::kSetPageBackground:
    case v1::Op::kSetView:
      break;
    default:
      // Every other kind leaves the content alone.
      if (after.objects.size() != before.objects.size()) return "objects changed by a kind that has no content";
      for (const auto& [id, object] : after.objects) {
        const auto it = before.objects.find(id);
        if (it == before.objects.end() || !MessageDifferencer::Equals(it->second, object))
          return "object changed by a kind that has no content";
      }
      break;
  }

  if (op.kind_case() == v1::Op::kTransformObjects) {
    for (const auto& [id, object] : after.objects) {
      const auto it = before.objects.find(id);
      if (it == before.objects.end()) return "transform added an object";
      const auto& old = it->second;
      if (old.type() != object.type() || old.z_key() != object.z_key() || old.uid() != object.uid())
        return "transform changed identity";
      if (hasRotation(object.type()) && object.props().has_rotation()) {
        const auto r = object.props().rotation();
        if (!MessageDifferencer::Equals(old.props(), object.props()) && (r <= -18000 || r > 18000))
          return "rotation out of range";
      }
    }
  }

  return {};
}

std::string brokenSnapshot(const PageState& page) {
  const v1::PageSnapshot snapshot = snapshotOf(page, "page");
  if (static_cast<std::size_t>(snapshot.objects_size()) != page.objects.size()) return "snapshot size";
  for (int i = 1; i < snapshot.objects_size(); ++i)
    if (!drawsBelow(snapshot.objects(i - 1), snapshot.objects(i))) return "snapshot order";
  for (const auto& object : snapshot.objects()) {
    const auto once = normalForm(object);
    if (!MessageDifferencer::Equals(normalForm(once), once)) return "normal form not stable";
  }
  std::string bytes;
  if (!snapshot.SerializeToString(&bytes)) return "snapshot does not encode";
  v1::PageSnapshot back;
  if (!back.ParseFromString(bytes) || !MessageDifferencer::Equals(back, snapshot)) return "snapshot round trip";
  return {};
}

}  // namespace norvanta::collab
