/*
 * Applies a validated integer transform to one board object's wire props. transformOf builds and
 * checks the transform once per op. transformObject then maps the points, box, rotation and text
 * sizes on a copy of the props, and writes the copy back only when every step fits, so a failure
 * leaves the object unchanged.
 */
#include "board_model/transform_objects.h"

#include <cstdint>

#include "board_model/text_props.h"
#include "geom/wire_units.h"

namespace norvanta::collab {

bool hasRotation(int type) {
  return type == v1::OBJECT_TYPE_IMAGE || type == v1::OBJECT_TYPE_RECT || type == v1::OBJECT_TYPE_ELLIPSE ||
         type == v1::OBJECT_TYPE_TEXT;
}

std::optional<geom::IntTransform> transformOf(const v1::TransformObjects& op) {
  const geom::IntTransform t{op.a(), op.b(), op.c(), op.d(), op.e(), op.f(), op.rotation(), op.scale()};
  if (!geom::isValidTransform(t)) return std::nullopt;
  return t;
}

bool transformObject(v1::BoardObject& object, const geom::IntTransform& t) {
  v1::ObjectProps props = object.props();

  // Points are stored as deltas: they are made absolute, mapped, then turned back into deltas.
  // Fewer than two values are left as they are.
  if (props.points_size() >= 2) {
    const auto absolute = geom::absolutePoints({props.points().data(), static_cast<std::size_t>(props.points_size())});
    const auto mapped = geom::mapPoints(t, absolute);
    if (!mapped) return false;
    const auto deltas = geom::deltaPoints(*mapped);
    if (!deltas) return false;
    props.mutable_points()->Assign(deltas->begin(), deltas->end());
  }

  if (props.has_box()) {
    const v1::Box& b = props.box();
    const auto mapped = geom::mapBoxOnWire(t, {b.x(), b.y(), b.w(), b.h()});
    if (!mapped) return false;
    v1::Box* out = props.mutable_box();
    out->set_x(static_cast<std::int32_t>(mapped->x));
    out->set_y(static_cast<std::int32_t>(mapped->y));
    out->set_w(static_cast<std::int32_t>(mapped->w));
    out->set_h(static_cast<std::int32_t>(mapped->h));
  }

  // A rotation is written only where one was already stored or the transform turns the object.
  if (hasRotation(object.type()) && (props.has_rotation() || t.rotation != 0))
    props.set_rotation(static_cast<std::int32_t>(geom::mapRotation(t, props.rotation())));

  if (object.type() == v1::OBJECT_TYPE_TEXT) {
    // A text box without a font size is scaled from DEFAULT_FONT_SIZE, so it carries an explicit
    // size afterwards.
    const auto size = geom::mapFontSizeOnWire(t, props.has_font_size() ? props.font_size() : DEFAULT_FONT_SIZE);
    if (!size) return false;
    props.set_font_size(*size);
    // Runs of a single-style box carry nothing a client keeps; only those of a multi-style box scale.
    if (props.has_runs() && isMultiStyle(props.runs())) {
      for (auto& run : *props.mutable_runs()->mutable_items()) {
        // Each run scales from its own size; one run that is out of range fails the whole object.
        const auto runSize = geom::mapFontSizeOnWire(t, run.font_size());
        if (!runSize) return false;
        run.set_font_size(*runSize);
      }
    }
  }

  *object.mutable_props() = std::move(props);
  return true;
}

}  // namespace norvanta::collab
