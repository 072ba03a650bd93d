/*
 * Writer packs little-endian scalars, length-prefixed strings and byte blocks, and counted float
 * and string arrays into one buffer, and Reader reads them back in the same order. Each test case
 * checks that a short buffer, or a length or count larger than the bytes that remain, puts the
 * Reader into a failed state that stays failed, with later reads returning zero or empty values.
 */
#include "board_core/wire.h"

#include <gtest/gtest.h>

#include <limits>

using norvanta::board_core::Reader;
using norvanta::board_core::Writer;

namespace {

TEST(BoardCoreWire, RoundTripsEveryKind) {
  Writer w;
  w.u8(7);
  w.boolean(true);
  w.u32(0xDEADBEEF);
  w.i32(-5);
  w.f32(1.5f);
  w.f64(-2.25);
  w.str("bảng");
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  w.bytes(bytes);
  const std::vector<float> fs{1, 2};
  w.f32Array(fs);
  const std::vector<std::string> ss{"a", "", "ccc"};
  w.strArray(ss);
  auto& b = w.buffer();
  // Little-endian layout of the u32 after the u8 and the bool.
  EXPECT_EQ(b[2], 0xEF);
  EXPECT_EQ(b[5], 0xDE);

  Reader r(b.data(), b.size());
  EXPECT_EQ(r.u8(), 7);
  EXPECT_TRUE(r.boolean());
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.i32(), -5);
  EXPECT_EQ(r.f32(), 1.5f);
  EXPECT_EQ(r.f64(), -2.25);
  EXPECT_EQ(r.str(), "bảng");
  EXPECT_EQ(r.bytes(), bytes);
  EXPECT_EQ(r.f32Array(), fs);
  EXPECT_EQ(r.strArray(), ss);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
}

TEST(BoardCoreWire, MalformedBuffersFailWithoutReadingPastTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int kind;  // 0 = f64, 1 = str, 2 = f32 array, 3 = string array, 4 = byte block
  };
  // In "count one short" the count is 2 but only a single f32 follows it, and in the short-element
  // case the second string claims 9 bytes when none remain.
  const Case cases[] = {
      {"short scalar", {1, 2, 3}, 0},
      {"string longer than the buffer", {5, 0, 0, 0, 'a', 'b'}, 1},
      {"huge string length", {0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"huge array count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 2},
      {"count one short", {2, 0, 0, 0, 0, 0, 0x80, 0x3F}, 2},
      {"string array with a short element", {2, 0, 0, 0, 1, 0, 0, 0, 'x', 9, 0, 0, 0}, 3},
      {"string array of a billion strings", {0, 0, 0, 0x40}, 3},
      {"empty buffer", {}, 4},
  };
  for (const auto& c : cases) {
    // Copy into an exactly sized heap block so AddressSanitizer sees any over-read.
    auto* copy = new std::uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)];
    std::copy(c.bytes.begin(), c.bytes.end(), copy);
    Reader r(copy, c.bytes.size());
    switch (c.kind) {
      // The value read here is not checked; the test only needs ok() to turn false after it.
      case 0: r.f64(); break;
      case 1: EXPECT_EQ(r.str(), "") << c.name; break;
      case 2: EXPECT_TRUE(r.f32Array().empty()) << c.name; break;
      case 3: EXPECT_TRUE(r.strArray().empty()) << c.name; break;
      default: EXPECT_TRUE(r.bytes().empty()) << c.name; break;
    }
    EXPECT_FALSE(r.ok()) << c.name;
    // Once failed, every later read fails too.
    EXPECT_EQ(r.u32(), 0u) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    delete[] copy;
  }
}

}  // namespace
