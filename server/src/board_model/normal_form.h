// The form a board object takes after a client's wire → memory → wire round trip: only the
// fields a client keeps. Two objects that every client draws alike have the same normal form.
#pragma once

#include "norvanta/collab/v1/op.pb.h"

namespace norvanta::collab {

v1::ObjectProps normalForm(const v1::ObjectProps& props);

// The owner (`uid`) is dropped: clients keep authorship apart from the object.
v1::BoardObject normalForm(const v1::BoardObject& object);

}  // namespace norvanta::collab
