// Meshing of board objects for the GPU renderer: every kind becomes a triangle strip in board
// units whose vertices carry their colour. An object's strip begins and ends with a repeated
// vertex, so that neighbouring objects in one storage buffer draw as one strip in a single call. The look follows the 2-D renderer: pen strokes fill the same outline
// (quadratic edges through the edge points to their midpoints, round caps, a disc at each sharp
// turn) with the radii of the pen models in native/geom; shapes are stroked with round caps and
// joins (mitred rectangles and closed polygons), dashed as 3 × width on, 2 × width off, and arrow
// heads are filled triangles of at least 10 px.
//
// Workload: a page of 5,000 pen strokes of 20 to 600 points, meshed once each when they arrive;
// the stroke in progress is re-meshed from its first changed sample every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace norvanta::render {

// Kinds of mesh objects (the worker's numbering).
enum Kind : std::uint32_t {
  KIND_PEN = 0,
  KIND_HIGHLIGHT = 1,
  KIND_LINE = 2,
  KIND_ARROW = 3,
  KIND_RECT = 4,
  KIND_ELLIPSE = 5,
  KIND_POLYGON = 6,
  KIND_HIGHLIGHT_OVER = 7,
  KIND_INK = 8,
  KIND_COUNT = 9,
};

// Layout of the ten geometry floats of an object.
enum Geom : std::size_t {
  G_SIZE = 0,
  G_BOX_X,
  G_BOX_Y,
  G_BOX_W,
  G_BOX_H,
  G_ROT,
  G_CX,
  G_CY,
  G_SCALE,
  G_DASHED,
  G_COUNT,
};

inline constexpr double DEFAULT_SIZE = 4;
inline constexpr double HIGHLIGHT_WIDTH = 18;
inline constexpr double HIGHLIGHT_ALPHA = 0.35;
inline constexpr double DASH_ON = 3;
inline constexpr double DASH_OFF = 2;
inline constexpr double ARROW_MIN_PX = 10;
inline constexpr double MITER_LIMIT = 10;
// Meshes stay smooth up to this zoom (the view's largest).
inline constexpr double ZOOM_MAX = 4;

// One vertex: board units and a straight-alpha RGBA8 colour (red in the low byte).
struct Vertex {
  float x, y;
  std::uint32_t rgba;
};
static_assert(sizeof(Vertex) == 12);

using Mesh = std::vector<Vertex>;

// Whether an object of this kind draws with multiplied blending.
inline bool multiplies(std::uint32_t kind) { return kind == KIND_HIGHLIGHT; }

// Colour with its alpha scaled by a factor (clamped to 0..1).
std::uint32_t withAlpha(std::uint32_t rgba, double factor);

// Samples of a filled pen outline: centre points, a radius and an opacity per sample.
struct PenSamples {
  std::vector<float> points;  // x, y pairs
  std::vector<float> radii;
  std::vector<float> alpha;   // empty = solid
};

// The samples a pen object is filled from: first model for KIND_PEN, the bold-thin pen for
// KIND_INK (its ink bytes; none = widths from geometry alone). `scale` sets the minimum radius.
PenSamples penSamples(std::uint32_t kind, std::span<const float> points, std::span<const std::uint8_t> ink,
                      double size, double scale);

// Fills the outline through the samples into `out`. `segStart`, when given, receives the vertex
// count before each segment's triangles (the start cap counts as segment 0), so that a growing
// stroke can keep the part before a changed sample and re-mesh only the rest (`fromSeg`).
void meshPen(const PenSamples& s, std::uint32_t rgba, double scale, Mesh& out,
             std::vector<std::uint32_t>* segStart = nullptr, std::size_t fromSeg = 0);

// Index of the first segment whose triangles may differ between two sample sets of one stroke.
std::size_t firstChangedSegment(const PenSamples& before, const PenSamples& after);

// The whole strip of one object (any kind), appended to `out`.
void meshObject(std::uint32_t kind, std::uint32_t rgba, std::span<const float> geom, std::span<const float> points,
                std::span<const std::uint8_t> ink, Mesh& out);

// Dots of the grid: every 64 units starting at 32 over the 1600 × 900 page, `radius` units.
void meshDots(double radius, double pxPerUnit, std::uint32_t rgba, Mesh& out);

// Bounds of a mesh (min x, min y, max x, max y); all zero when empty.
struct Bounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Bounds meshBounds(std::span<const Vertex> mesh);

}  // namespace norvanta::render
