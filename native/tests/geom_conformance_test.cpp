// The shared vectors that the interface's board model reads as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geom/int_transform.h"
#include "geom/rotation.h"
#include "geom/wire_units.h"

namespace norvanta::geom {
namespace {

using nlohmann::json;

// Vectors are read from the board folder under the directory that the NORVANTA_CONFORMANCE_DIR
// macro names at compile time. A file that fails to open is reported, but parsing still runs.
json readVectors(const std::string& name) {
  std::ifstream in(std::string(NORVANTA_CONFORMANCE_DIR) + "/board/" + name);
  EXPECT_TRUE(in.good()) << name;
  return json::parse(in);
}

TEST(GeomConformance, WireRounding) {
  const json v = readVectors("wire_rounding.json");
  // An empty toWire list fails here, so a misread file cannot pass with zero cases.
  ASSERT_FALSE(v.at("toWire").empty());
  for (const auto& c : v.at("toWire"))
    EXPECT_EQ(toWire(c.at("board").get<double>()), c.at("wire").get<std::int64_t>()) << c.dump();
  for (const auto& c : v.at("points")) {
    const auto board = c.at("board").get<std::vector<double>>();
    const auto wire = c.at("wire").get<std::vector<std::int32_t>>();
    // encodePoints takes board coordinates as doubles and must give the exact int32 wire list.
    EXPECT_EQ(encodePoints(board), wire) << c.dump();
  }
  for (const auto& c : v.at("rotation"))
    EXPECT_EQ(normaliseRotation(c.at("in").get<std::int64_t>()), c.at("out").get<std::int64_t>()) << c.dump();
}

TEST(GeomConformance, IntegerTransform) {
  const json v = readVectors("transform.json");
  ASSERT_FALSE(v.at("cases").empty());
  for (const auto& c : v.at("cases")) {
    // Each case's name is attached to every failure inside it.
    SCOPED_TRACE(c.at("name").get<std::string>());
    const json& j = c.at("t");
    // Arguments go in the order a, b, c, d, e, f, rotation, scale, as named in the vectors.
    const auto t = transformOf({j.at("a").get<double>(), j.at("b").get<double>(), j.at("c").get<double>(),
                                j.at("d").get<double>(), j.at("e").get<double>(), j.at("f").get<double>(),
                                j.at("rotation").get<double>(), j.at("scale").get<double>()});
    // A case marked invalid must make transformOf return nothing; each mapping below then expects
    // its input back unchanged.
    ASSERT_EQ(t.has_value(), c.at("valid").get<bool>());
    // Whether the transformed object still fits the wire (it stays where it is when not).
    bool fits = true;
    if (c.contains("points")) {
      const auto in = c.at("points").get<std::vector<std::int64_t>>();
      const auto out = t ? mapPoints(*t, in) : std::optional{in};
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, c.at("pointsOut").get<std::vector<std::int64_t>>());
      // Points fit when deltaPoints can encode the mapped list; with no transform, the unchanged
      // input is tested.
      fits = fits && deltaPoints(*out).has_value();
    }
    if (c.contains("box")) {
      const json& b = c.at("box");
      const WireBox in{b.at("x").get<std::int64_t>(), b.at("y").get<std::int64_t>(), b.at("w").get<std::int64_t>(),
                       b.at("h").get<std::int64_t>()};
      const auto out = t ? mapBox(*t, in) : std::optional{in};
      ASSERT_TRUE(out.has_value());
      const json& e = c.at("boxOut");
      EXPECT_EQ(out->x, e.at("x").get<std::int64_t>());
      EXPECT_EQ(out->y, e.at("y").get<std::int64_t>());
      EXPECT_EQ(out->w, e.at("w").get<std::int64_t>());
      EXPECT_EQ(out->h, e.at("h").get<std::int64_t>());
      // With no transform, a box or a font size counts as fitting without a check.
      fits = fits && (!t || mapBoxOnWire(*t, in).has_value());
    }
    if (c.contains("rotation")) {
      const auto in = c.at("rotation").get<std::int64_t>();
      // Rotation is compared but never affects fits.
      EXPECT_EQ(t ? mapRotation(*t, in) : in, c.at("rotationOut").get<std::int64_t>());
    }
    if (c.contains("fontSize")) {
      const auto in = c.at("fontSize").get<std::int64_t>();
      const auto out = t ? mapFontSize(*t, in) : std::optional{in};
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, c.at("fontSizeOut").get<std::int64_t>());
      fits = fits && (!t || mapFontSizeOnWire(*t, in).has_value());
    }
    if (c.contains("fitsWire")) {
      EXPECT_EQ(fits, c.at("fitsWire").get<bool>());
    }
  }
}

}  // namespace
}  // namespace norvanta::geom
