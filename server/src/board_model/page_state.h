// One board page as the server holds it: the live objects in wire form, keyed by id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norvanta/collab/v1/op.pb.h"

namespace norvanta::collab {

struct PageState {
  std::map<std::string, v1::BoardObject> objects;  // key = object id
  std::uint64_t seq = 0;                           // highest board seq applied to this page
  v1::PageBackground background = v1::PAGE_BACKGROUND_PLAIN;
  std::optional<v1::PageView> view;                // class view; none = the whole page
};

enum class ChangeKind { None, Add, Props, Delete, Reorder, Clear, Restore, Background, Lock, Transform, View };

// What one op did to a page.
struct PageChange {
  ChangeKind kind = ChangeKind::None;
  std::vector<std::string> ids;  // add/props/delete/reorder/lock: the object; clear/transform: those changed
  bool partial = false;          // clear: a scoped clear rather than the whole page
  std::uint64_t clearSeq = 0;    // restore: the clear it undoes
};

}  // namespace norvanta::collab
