// The board core's results on the shared handwriting strokes, hashed the same way as the
// interface's determinism probe (Node and Chromium run the compiled module on the same strokes):
// the three must equal the expected values kept beside the strokes.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "board_core/core.h"
#include "board_core/fnv.h"
#include "board_core/ops.h"
#include "board_core/wire.h"

using namespace norvanta::board_core;

namespace {

nlohmann::json readJson(const std::string& name) {
  std::ifstream f(std::string(NORVANTA_CONFORMANCE_DIR) + "/board_core/" + name);
  return nlohmann::json::parse(f);
}

TEST(BoardCoreDeterminism, HandwritingDigestMatchesTheOtherEngines) {
  auto strokes = readJson("handwriting.json")["strokes"];
  auto expected = readJson("expected.json");
  CoreSet set;
  auto h = set.create();
  std::uint64_t fnv = FNV_OFFSET;
  auto feed = [&](const std::vector<std::uint8_t>& b) { fnv = fnv1a(b.data(), b.size(), fnv); };
  for (const auto& s : strokes) {
    std::vector<float> points;
    for (double v : s["points"]) points.push_back(static_cast<float>(v));
    std::vector<double> times = s["times"].get<std::vector<double>>();
    Writer ink;
    ink.f32Array(points);
    ink.f64Array(times);
    ink.boolean(true);
    auto inkResult = set.call(h, PEN_INK, ink.buffer());
    ASSERT_TRUE(inkResult);
    feed(*inkResult);
    Writer shape;
    shape.f32Array(points);
    auto& b = shape.buffer();
    b.insert(b.end(), inkResult->begin(), inkResult->end());
    auto shapeResult = set.call(h, PEN_SHAPE, b);
    ASSERT_TRUE(shapeResult);
    feed(*shapeResult);
  }
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, fnv >>= 4) hex[i] = "0123456789abcdef"[fnv & 0xF];
  std::cout << "handwriting digest " << hex << ", sample hash " << sampleHash() << "\n";
  EXPECT_EQ(hex, expected["handwritingDigest"].get<std::string>());
  EXPECT_EQ(sampleHash(), expected["sampleHash"].get<std::string>());
}

}  // namespace
