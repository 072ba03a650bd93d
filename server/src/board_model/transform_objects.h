// A TransformObjects op applied to one wire object with the shared integer transform.
#pragma once

#include <optional>

#include "geom/int_transform.h"
#include "norvanta/collab/v1/op.pb.h"

namespace norvanta::collab {

// Kinds whose rotation field is used (images, rectangles, ellipses, text); the others turn by
// their points.
bool hasRotation(int type);

// The op's eight numbers as a transform; none when out of range.
std::optional<geom::IntTransform> transformOf(const v1::TransformObjects& op);

// Points, box, rotation (kinds that carry one) and text sizes through the transform. False, with
// the object untouched, when a result would not fit its wire field.
bool transformObject(v1::BoardObject& object, const geom::IntTransform& t);

}  // namespace norvanta::collab
