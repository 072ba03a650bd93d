// Selection transforms inside the board core: which handle of the selection frame a press hits,
// and the drag of that handle (move with snapping to nearby objects and the page's edges and
// centre lines, rotate with 45° catch or 15° steps, resize about the opposite side or corner)
// as a board-to-board matrix, the new frame and, for similar results, the integer transform the
// board sends. All geometry works in the frame's local coordinates. One transform per instance.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "board_core/wire.h"
#include "geom/int_transform.h"

namespace norvanta::board_core {

struct Obb {
  double cx = 0, cy = 0, w = 0, h = 0, rot = 0;  // rotation in radians
};

enum Handle : std::uint8_t { H_NONE = 0, H_MOVE, H_ROTATE, H_N, H_S, H_E, H_W, H_NE, H_NW, H_SE, H_SW };

Handle hitHandle(const Obb& box, double x, double y, double tolerance, double rotationGap, bool corners,
                 bool edges, bool rotate);

class SelectionTransform {
 public:
  bool begin(std::uint8_t handle, const Obb& box, double x, double y, bool freeCorners,
             std::vector<double> snapXs, std::vector<double> snapYs, double tolerance, double minSize);
  // Writes the XF_UPDATE result; false without a transform.
  bool update(double x, double y, bool shift, bool alt, Writer& out);
  void end() { active_ = false; }

 private:
  bool active_ = false;
  Handle handle_ = H_NONE;
  Obb box_;
  double px_ = 0, py_ = 0;
  bool freeCorners_ = false;
  std::vector<double> xs_, ys_;
  double tolerance_ = 0, minSize_ = 0;
};

// The inverse integer transform, or none (singular, or not valid).
std::optional<geom::IntTransform> inverseTransform(const geom::IntTransform& t);

void writeIntXf(Writer& w, const geom::IntTransform& t);
std::optional<geom::IntTransform> readIntXf(Reader& r);

}  // namespace norvanta::board_core
