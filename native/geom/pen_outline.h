// The first pen model (strokes without a brush): radii that thin with speed and taper at both
// ends, and the closed outline polygon the renderer fills.
#pragma once

#include <span>
#include <vector>

namespace norvanta::geom {

// Radius per point of a first-model stroke of the given size (board units).
std::vector<double> strokeRadii(std::span<const float> points, double size);

// Closed outline of a first-model stroke: the left edge forwards, a round cap, the right edge
// backwards and a round cap at the start, as flat x, y floats. A single point gives a disc.
std::vector<float> penOutlinePolygon(std::span<const float> points, double size);

}  // namespace norvanta::geom
