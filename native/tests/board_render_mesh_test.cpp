// Meshing of the GPU board renderer: per kind the triangle counts, one winding, the bounds and
// what the triangles cover against the 2-D look (widths, caps, dashes, arrow heads, rotation),
// determinism, and re-meshing a growing pen stroke from its first changed sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "board_render/mesh.h"
#include "geom/pen_ink.h"

using namespace norvanta::render;

namespace {

constexpr std::uint32_t INK = 0xff2e2ebc;

std::vector<float> geomOf(double size, double scale = 1, double dashed = 0) {
  std::vector<float> g(G_COUNT, 0);
  g[G_SIZE] = float(size);
  g[G_SCALE] = float(scale);
  g[G_DASHED] = float(dashed);
  return g;
}

std::vector<float> boxGeom(double size, double x, double y, double w, double h, double rot = 0) {
  std::vector<float> g = geomOf(size);
  g[G_BOX_X] = float(x), g[G_BOX_Y] = float(y), g[G_BOX_W] = float(w), g[G_BOX_H] = float(h);
  g[G_ROT] = float(rot), g[G_CX] = float(x + w / 2), g[G_CY] = float(y + h / 2);
  return g;
}

std::vector<float> straight(double x0, double y0, double x1, double y1, int n) {
  std::vector<float> p;
  for (int i = 0; i < n; ++i) {
    p.push_back(float(x0 + (x1 - x0) * i / (n - 1)));
    p.push_back(float(y0 + (y1 - y0) * i / (n - 1)));
  }
  return p;
}

// A handwriting-like curve: a loop with a sharp turn, points about 3 units apart.
std::vector<float> scribble(int n) {
  std::vector<float> p;
  for (int i = 0; i < n; ++i) {
    double t = i * 0.06;
    double x = 200 + 40 * t + 30 * std::sin(2 * t), y = 300 + 25 * std::cos(3 * t);
    if (i > n / 2) y += (i - n / 2) * 1.5;  // a kink halfway
    p.push_back(float(x));
    p.push_back(float(y));
  }
  return p;
}

double signedArea(const Vertex& a, const Vertex& b, const Vertex& c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

bool inside(const Vertex& a, const Vertex& b, const Vertex& c, double x, double y) {
  Vertex p{float(x), float(y), 0};
  double d1 = signedArea(a, b, p), d2 = signedArea(b, c, p), d3 = signedArea(c, a, p);
  bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// Triangles of a strip with area (the joins between primitives have none).
std::size_t trianglesOf(const Mesh& m) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 2 < m.size(); ++i) n += signedArea(m[i], m[i + 1], m[i + 2]) != 0;
  return n;
}

bool covers(const Mesh& m, double x, double y) {
  for (std::size_t i = 0; i + 2 < m.size(); ++i)
    if (signedArea(m[i], m[i + 1], m[i + 2]) != 0 && inside(m[i], m[i + 1], m[i + 2], x, y)) return true;
  return false;
}

Mesh meshOf(std::uint32_t kind, const std::vector<float>& g, const std::vector<float>& pts,
            const std::vector<std::uint8_t>& ink = {}, std::uint32_t rgba = INK) {
  Mesh m;
  meshObject(kind, rgba, g, pts, ink, m);
  return m;
}

struct KindCase {
  std::string name;
  std::uint32_t kind;
  std::vector<float> geom;
  std::vector<float> pts;
  Bounds bounds;   // expected
  double tol;      // on the bounds
};

std::vector<KindCase> kindCases() {
  return {
      // Round caps reach half the width beyond the ends (arcs flattened within 0.5 px at zoom 4).
      {"line", KIND_LINE, geomOf(10), {100, 100, 300, 100}, {95, 95, 305, 105}, 0.13},
      // The head's sides are 3 × width (30) long at ±30°: it reaches 15 units either side.
      {"arrow", KIND_ARROW, geomOf(10), {100, 100, 300, 100}, {95, 85, 305, 115}, 0.13},
      // Mitred corners: exactly half the width outside the box.
      {"rect", KIND_RECT, boxGeom(10, 100, 100, 200, 100), {}, {95, 95, 305, 205}, 0.01},
      {"ellipse", KIND_ELLIPSE, boxGeom(10, 100, 100, 200, 100), {}, {95, 95, 305, 205}, 0.3},
      // A closed triangle: miters of 2 / sin(half the corner) along the outer bisectors (corners
      // of 63.4° at the base, 53.1° at the apex); an open two-point polygon has round caps.
      {"polygon", KIND_POLYGON, geomOf(4), {100, 100, 300, 100, 200, 300}, {96.764, 98, 303.236, 304.472}, 0.01},
      {"polyline", KIND_POLYGON, geomOf(4), {100, 100, 300, 100}, {98, 98, 302, 102}, 0.13},
      // Flat caps: the highlighter ends exactly at its points; 18 wide.
      {"highlight", KIND_HIGHLIGHT, geomOf(4), {100, 100, 300, 100}, {100, 91, 300, 109}, 0.01},
      {"highlightOver", KIND_HIGHLIGHT_OVER, geomOf(4), {100, 100, 300, 100}, {100, 91, 300, 109}, 0.01},
      // First pen model along a straight line: radii thin with speed (points 10 apart, size 8).
      {"pen", KIND_PEN, geomOf(8), straight(100, 100, 300, 100, 21), {96, 96, 304, 104}, 2.5},
      {"ink", KIND_INK, geomOf(8), straight(100, 100, 300, 100, 21), {96, 96, 304, 104}, 4.5},
  };
}

}  // namespace

TEST(BoardRenderMesh, EveryKindMeshesToAJoinableStripWithinItsBounds) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.name);
    Mesh m = meshOf(c.kind, c.geom, c.pts);
    ASSERT_GT(trianglesOf(m), 0u);
    // A pen stroke is one long strip: about one vertex per triangle, not three.
    if (c.kind == KIND_PEN || c.kind == KIND_INK) {
      EXPECT_LT(m.size(), 2 * trianglesOf(m));
    }
    // Repeated first and last vertex: two objects in a row draw as one strip, no triangle between.
    EXPECT_EQ(std::memcmp(&m[0], &m[1], sizeof(Vertex)), 0);
    EXPECT_EQ(std::memcmp(&m[m.size() - 2], &m[m.size() - 1], sizeof(Vertex)), 0);
    Bounds b = meshBounds(m);
    EXPECT_NEAR(b.x0, c.bounds.x0, c.tol);
    EXPECT_NEAR(b.y0, c.bounds.y0, c.tol);
    EXPECT_NEAR(b.x1, c.bounds.x1, c.tol);
    EXPECT_NEAR(b.y1, c.bounds.y1, c.tol);
    // The same input gives the same bytes.
    Mesh again = meshOf(c.kind, c.geom, c.pts);
    ASSERT_EQ(again.size(), m.size());
    EXPECT_EQ(std::memcmp(again.data(), m.data(), m.size() * sizeof(Vertex)), 0);
  }
}

TEST(BoardRenderMesh, ShapesCoverTheirStrokeAndNotTheirInside) {
  // Rectangle: the stroke band, its mitred corner, nothing in the middle.
  Mesh rect = meshOf(KIND_RECT, boxGeom(10, 100, 100, 200, 100), {});
  EXPECT_TRUE(covers(rect, 200, 103));
  EXPECT_TRUE(covers(rect, 96, 96));
  EXPECT_FALSE(covers(rect, 200, 150));
  // Turned by 90° about its centre, the 200 × 100 box stands 100 wide and 200 tall.
  Mesh turned = meshOf(KIND_RECT, boxGeom(10, 100, 100, 200, 100, M_PI / 2), {});
  Bounds b = meshBounds(turned);
  EXPECT_NEAR(b.x0, 145, 0.01);
  EXPECT_NEAR(b.x1, 255, 0.01);
  EXPECT_NEAR(b.y0, 45, 0.01);
  EXPECT_NEAR(b.y1, 255, 0.01);
  // A rectangle being drawn has no box yet: the box of its first two points.
  Mesh drawn = meshOf(KIND_RECT, geomOf(10), {300, 200, 100, 100});
  Bounds d = meshBounds(drawn);
  EXPECT_NEAR(d.x0, 95, 0.01);
  EXPECT_NEAR(d.y1, 205, 0.01);
  // Ellipse: on the curve, not at the centre, not at the box's corner.
  Mesh ellipse = meshOf(KIND_ELLIPSE, boxGeom(10, 100, 100, 200, 100), {});
  EXPECT_TRUE(covers(ellipse, 300, 150));
  EXPECT_FALSE(covers(ellipse, 200, 150));
  EXPECT_FALSE(covers(ellipse, 110, 110));
}

TEST(BoardRenderMesh, DashesAreThreeWidthsOnTwoOffWithRoundCapsAndSolidArrowHeads) {
  // Width 10: dashes of 30 from x = 100, gaps of 20 (caps reach 5 into each gap).
  Mesh line = meshOf(KIND_LINE, geomOf(10, 1, 1), {100, 100, 300, 100});
  EXPECT_TRUE(covers(line, 115, 100));
  EXPECT_TRUE(covers(line, 133, 100));   // the cap of the first dash
  EXPECT_FALSE(covers(line, 140, 100));  // the middle of the first gap
  EXPECT_TRUE(covers(line, 165, 100));   // the second dash (150 … 180)
  Mesh arrow = meshOf(KIND_ARROW, geomOf(10, 1, 1), {100, 100, 300, 100});
  EXPECT_TRUE(covers(arrow, 290, 100));
  EXPECT_TRUE(covers(arrow, 280, 108));  // inside the head although the line dashes there
  // At a small scale the head's sides are 10 px: 10 / 0.2 = 50 units, more than 3 × width.
  Mesh small = meshOf(KIND_ARROW, geomOf(4, 0.2), {100, 100, 300, 100});
  EXPECT_NEAR(meshBounds(small).y1, 100 + 50 * 0.5, 0.01);
}

TEST(BoardRenderMesh, PenStrokesFillTheirOutlineWithTheModelsRadii) {
  // First model, slow straight stroke: radius about size / 2 in the middle, tapered ends.
  std::vector<float> slow = straight(100, 100, 300, 100, 101);  // 2 units apart
  Mesh pen = meshOf(KIND_PEN, geomOf(10), slow);
  EXPECT_TRUE(covers(pen, 200, 104));
  EXPECT_FALSE(covers(pen, 200, 106));
  // The smallest radius: thin strokes stay at least 1.75 px wide at the scale given.
  Mesh thin = meshOf(KIND_PEN, geomOf(1, 0.25), straight(100, 100, 300, 100, 11));
  EXPECT_TRUE(covers(thin, 200, 103.4));  // 0.875 px / 0.25 = 3.5 units
  // Bold-thin pen: its ink widens the stroke (factor 2 = 255 doubles the radius).
  std::vector<std::uint8_t> wide(101, 255), narrow(101, 64);
  Mesh w = meshOf(KIND_INK, geomOf(10), slow, wide);
  Mesh n = meshOf(KIND_INK, geomOf(10), slow, narrow);
  EXPECT_TRUE(covers(w, 200, 109));
  EXPECT_FALSE(covers(n, 200, 109));
  EXPECT_TRUE(covers(n, 200, 102));
  // A single point is a disc.
  Mesh dot = meshOf(KIND_PEN, geomOf(10), {50, 50});
  EXPECT_TRUE(covers(dot, 50, 52));
  EXPECT_NEAR(meshBounds(dot).x1 - meshBounds(dot).x0, 2 * meshBounds(dot).y1 - 2 * 50, 0.26);
}

TEST(BoardRenderMesh, AFastBoldThinStrokeFadesOnlyInItsTail) {
  // Recorded times: a stroke that speeds up gets a tail whose opacity falls towards the tip.
  std::vector<float> pts;
  std::vector<double> times;
  for (int i = 0; i < 60; ++i) {
    double s = i < 40 ? i * 2.0 : 80 + (i - 40) * 8.0;
    pts.push_back(float(100 + s));
    pts.push_back(100);
    times.push_back(i * 8.0);
  }
  std::vector<std::uint8_t> ink = norvanta::geom::penInk(pts, times, true);
  PenSamples s = penSamples(KIND_INK, pts, ink, 8, 1);
  ASSERT_FALSE(s.alpha.empty());
  EXPECT_EQ(s.alpha.front(), 1.0f);
  EXPECT_LT(s.alpha.back(), 0.5f);
  Mesh m;
  meshPen(s, INK, 1, m);
  // Vertex opacity: full at the start, faded at the tip.
  EXPECT_EQ(m.front().rgba >> 24, 255u);
  std::uint32_t tipAlpha = 255;
  for (const Vertex& v : m)
    if (v.x > meshBounds(m).x1 - 1) tipAlpha = std::min(tipAlpha, v.rgba >> 24);
  EXPECT_LT(tipAlpha, 128u);
}

TEST(BoardRenderMesh, AGrowingStrokeReMeshedFromItsFirstChangedSegmentEqualsAWholeMesh) {
  for (std::uint32_t kind : {KIND_PEN, KIND_INK}) {
    SCOPED_TRACE(kind);
    std::vector<float> all = scribble(240);
    PenSamples prev;
    Mesh mesh;
    std::vector<std::uint32_t> segStart;
    std::size_t lastReMeshed = 0, lastWhole = 0;
    for (std::size_t n = 30; n <= 240; n += 15) {
      std::vector<float> pts(all.begin(), all.begin() + 2 * n);
      PenSamples s = penSamples(kind, pts, {}, 6, 1);
      std::size_t from = prev.radii.empty() ? 0 : firstChangedSegment(prev, s);
      std::uint32_t keep = from == 0 || from >= segStart.size() ? 0 : segStart[from];
      if (from >= segStart.size()) from = 0;
      mesh.resize(keep);
      meshPen(s, INK, 1, mesh, &segStart, from);
      Mesh whole;
      meshPen(s, INK, 1, whole);
      ASSERT_EQ(mesh.size(), whole.size()) << "at " << n << " points";
      ASSERT_EQ(std::memcmp(mesh.data(), whole.data(), whole.size() * sizeof(Vertex)), 0) << "at " << n << " points";
      lastReMeshed = mesh.size() - keep;
      lastWhole = whole.size();
      prev = std::move(s);
    }
    // 15 points added to 225: only the tail is meshed again.
    EXPECT_LT(lastReMeshed * 4, lastWhole);
  }
}

TEST(BoardRenderMesh, UnusableInputMeshesToNothing) {
  const std::vector<float> nan{NAN, NAN, NAN, NAN};
  struct Case {
    std::uint32_t kind;
    std::vector<float> geom, pts;
  } cases[] = {
      {KIND_PEN, geomOf(4), {}},
      {KIND_LINE, geomOf(4), {10, 10}},
      {KIND_RECT, geomOf(4), {10, 10}},
      {KIND_LINE, geomOf(4), nan},
      {KIND_HIGHLIGHT, geomOf(4), nan},
      {KIND_COUNT, geomOf(4), {10, 10, 20, 20}},
  };
  for (const Case& c : cases) EXPECT_TRUE(meshOf(c.kind, c.geom, c.pts).empty()) << "kind " << c.kind;
}

TEST(BoardRenderMesh, TheDotGridHasOneDotPerCellOfTheRadiusAsked) {
  Mesh dots;
  meshDots(2, 1, 0xff888888, dots);
  ASSERT_FALSE(dots.empty());
  EXPECT_EQ(trianglesOf(dots) % (25 * 14), 0u);  // 25 × 14 dots of the same triangle count
  EXPECT_TRUE(covers(dots, 32, 32));
  EXPECT_TRUE(covers(dots, 1568 + 1.5, 864));
  EXPECT_FALSE(covers(dots, 64, 64));
  Bounds b = meshBounds(dots);
  EXPECT_NEAR(b.x0, 30, 0.3);
  EXPECT_NEAR(b.y1, 866, 0.3);
}
