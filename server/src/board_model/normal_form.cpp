/*
 * Builds the normal form of props and objects by copying into a fresh message only the fields a
 * client keeps, and dropping unset or default fields, so two objects drawn alike compare equal.
 * The object form wraps the props form and adds the id, type, group and z key.
 */
#include "board_model/normal_form.h"

#include <algorithm>
#include <cstdint>

#include "board_model/text_props.h"

namespace norvanta::collab {

v1::ObjectProps normalForm(const v1::ObjectProps& p) {
  v1::ObjectProps out;
  // Clients decode the delta list pairwise; a trailing odd element does not survive.
  const int evenCount = p.points_size() & ~1;
  out.mutable_points()->Assign(p.points().begin(), p.points().begin() + evenCount);
  if (!p.color().empty()) out.set_color(p.color());
  // A size of 0 becomes 1; the same floor applies to each run's font size below.
  if (p.has_size()) out.set_size(std::max<std::uint32_t>(1, p.size()));
  if (p.has_box()) *out.mutable_box() = p.box();
  if (p.has_text()) out.set_text(p.text());
  if (p.has_font_size()) out.set_font_size(p.font_size());
  if (!p.asset_id().empty()) out.set_asset_id(p.asset_id());
  if (p.has_rotation()) out.set_rotation(p.rotation());
  if (p.has_locked()) out.set_locked(p.locked());
  if (p.trace()) out.set_trace(true);
  if (p.dashed()) out.set_dashed(true);
  if (p.brush() != 0) out.set_brush(p.brush());
  if (!p.ink().empty()) out.set_ink(p.ink());
  if (p.bold()) out.set_bold(true);
  if (p.italic()) out.set_italic(true);
  // Runs are kept only for multi-style boxes; a single plain run adds nothing a client draws.
  if (p.has_runs() && isMultiStyle(p.runs())) {
    v1::TextRuns* runs = out.mutable_runs();
    for (const auto& r : p.runs().items()) {
      v1::TextRun* run = runs->add_items();
      *run = r;
      run->set_font_size(std::max<std::uint32_t>(1, r.font_size()));
    }
  }
  return out;
}

v1::BoardObject normalForm(const v1::BoardObject& object) {
  v1::BoardObject out;
  out.set_id(object.id());
  out.set_type(object.type());
  out.set_group_id(object.group_id());
  out.set_z_key(object.z_key());
  *out.mutable_props() = normalForm(object.props());
  return out;
}

}  // namespace norvanta::collab
