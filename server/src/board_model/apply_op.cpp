/*
 * Applies one committed op to a PageState and reports the result as a PageChange. apply dispatches
 * on the op's kind to one helper per kind. Each helper edits the object map, the background or the
 * view, and returns an empty change (kind None) when nothing applied, such as an id that is not on
 * the page. The page's seq is raised before dispatch, so even an ignored op advances it.
 */
#include "board_model/apply_op.h"

#include <set>
#include <string>
#include <string_view>

#include "board_model/text_props.h"
#include "board_model/transform_objects.h"

namespace norvanta::collab {
namespace {

PageChange changeOf(ChangeKind kind, const std::string& id) { return PageChange{kind, {id}, false, 0}; }

PageChange addObject(PageState& page, const v1::AddObject& op, std::string_view uid) {
  v1::BoardObject object = op.object();
  // Staff may add on a student's behalf by naming the owner; otherwise the sender owns it.
  if (object.uid().empty()) object.set_uid(std::string(uid));
  const std::string id = object.id();
  // An id already on the page is replaced whole by the added object.
  page.objects[id] = std::move(object);
  return changeOf(ChangeKind::Add, id);
}

PageChange setProps(PageState& page, const v1::SetProps& op) {
  const auto it = page.objects.find(op.id());
  // A missing object, or a SetProps without props, changes nothing and reports None.
  if (it == page.objects.end() || !op.has_props()) return {};
  v1::ObjectProps props = op.props();
  // Text objects first take the stored bold, italic and runs that the incoming props lack, because
  // the props are then replaced whole.
  if (it->second.type() == v1::OBJECT_TYPE_TEXT) keepTextStyle(it->second.props(), props);
  *it->second.mutable_props() = std::move(props);
  return changeOf(ChangeKind::Props, op.id());
}

PageChange deleteObject(PageState& page, const v1::Delete& op) {
  // Erasing an absent id reports None, so a repeated delete is a no-op.
  if (page.objects.erase(op.id()) == 0) return {};
  return changeOf(ChangeKind::Delete, op.id());
}

PageChange reorder(PageState& page, const v1::Reorder& op) {
  const auto it = page.objects.find(op.id());
  if (it == page.objects.end()) return {};
  it->second.set_z_key(op.z_key());
  return changeOf(ChangeKind::Reorder, op.id());
}

PageChange clearPage(PageState& page, const v1::ClearPage& op) {
  PageChange change{ChangeKind::Clear, {}, false, 0};
  const int scope = op.scope();
  // An unspecified scope clears everything, like CLEAR_SCOPE_ALL; the ids are listed in the map's
  // key order.
  if (scope == v1::CLEAR_SCOPE_ALL || scope == v1::CLEAR_SCOPE_UNSPECIFIED) {
    for (const auto& [id, object] : page.objects) change.ids.push_back(id);
    page.objects.clear();
    return change;
  }
  // A scoped clear removes exactly what the server removed at commit, never what the scope
  // would select on this copy of the page.
  change.partial = true;
  for (const auto& id : op.object_ids())
    if (page.objects.erase(id) > 0) change.ids.push_back(id);
  return change;
}

PageChange setPageBackground(PageState& page, const v1::SetPageBackground& op) {
  const int value = op.background();
  // An unspecified value, or a number outside the enum, falls back to PLAIN.
  page.background = value != v1::PAGE_BACKGROUND_UNSPECIFIED && v1::PageBackground_IsValid(value)
                        ? static_cast<v1::PageBackground>(value)
                        : v1::PAGE_BACKGROUND_PLAIN;
  return PageChange{ChangeKind::Background, {}, false, 0};
}

PageChange transformObjects(PageState& page, const v1::TransformObjects& op) {
  const auto t = transformOf(op);
  if (!t) return {};
  PageChange change{ChangeKind::Transform, {}, false, 0};
  // An id listed twice is moved once.
  std::set<std::string_view> taken;
  for (const auto& id : op.ids()) {
    // At most XF_MAX_IDS distinct ids found on the page are processed, counted whether or not they
    // then move. If the first 300 listed ids are present and distinct, the 301st is skipped.
    if (taken.size() == XF_MAX_IDS) break;
    const auto it = page.objects.find(id);
    if (it == page.objects.end() || !taken.insert(id).second) continue;
    // An object whose result would not fit its wire fields stays as it was and is left out of the
    // change.
    if (transformObject(it->second, *t)) change.ids.push_back(id);
  }
  // When nothing moved, the result is None rather than an empty Transform.
  if (change.ids.empty()) return {};
  return change;
}

PageChange setView(PageState& page, const v1::SetView& op) {
  // A zero zoom clears the class view, which then means the whole page.
  if (op.view().zoom() != 0)
    page.view = op.view();
  else
    page.view.reset();
  return PageChange{ChangeKind::View, {}, false, 0};
}

}  // namespace

PageChange apply(PageState& page, const v1::Op& op, std::string_view uid, std::optional<std::uint64_t> seq) {
  if (seq && *seq > page.seq) page.seq = *seq;
  switch (op.kind_case()) {
    case v1::Op::kAddObject:
      // An AddObject that carries no object is ignored.
      if (!op.add_object().has_object()) return {};
      return addObject(page, op.add_object(), uid);
    case v1::Op::kSetProps:
      return setProps(page, op.set_props());
    case v1::Op::kDelete:
      return deleteObject(page, op.delete_());
    case v1::Op::kReorder:
      return reorder(page, op.reorder());
    case v1::Op::kClearPage:
      return clearPage(page, op.clear_page());
    case v1::Op::kRestore:
      // The objects come back through the clear's own record, not through the page.
      return PageChange{ChangeKind::Restore, {}, false, op.restore().clear_seq()};
    case v1::Op::kSetPageBackground:
      return setPageBackground(page, op.set_page_background());
    case v1::Op::kTextLock:
      // A text lock only names the object; the page itself is unchanged.
      return changeOf(ChangeKind::Lock, op.text_lock().id());
    case v1::Op::kTransformObjects:
      return transformObjects(page, op.transform_objects());
    case v1::Op::kSetView:
      return setView(page, op.set_view());
    default:
      // Board-level kinds, and kinds added to the schema after this build.
      return {};
  }
}

}  // namespace norvanta::collab
