// The compiled module as the interface receives it: it imports nothing and exports exactly the
// board core's interface.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// A section's one-byte id and its raw body.
struct Section {
  std::uint8_t id;
  std::vector<std::uint8_t> body;
};

// Unsigned LEB128: seven bits per byte, low group first, ending at a byte with the high bit clear
// or at the buffer's end. Example: E5 8E 26 reads 624485.
std::uint32_t leb(const std::vector<std::uint8_t>& b, std::size_t& at) {
  std::uint32_t v = 0;
  int shift = 0;
  while (at < b.size()) {
    std::uint8_t c = b[at++];
    v |= std::uint32_t(c & 0x7F) << shift;
    if (!(c & 0x80)) break;
    shift += 7;
  }
  return v;
}

// Reads sections after the header and stops at one whose stated size runs past the buffer.
std::vector<Section> sections(const std::vector<std::uint8_t>& b) {
  std::vector<Section> out;
  std::size_t at = 8;  // magic and version
  while (at < b.size()) {
    std::uint8_t id = b[at++];
    std::uint32_t size = leb(b, at);
    if (at + size > b.size()) break;
    out.push_back({id, {b.begin() + at, b.begin() + at + size}});
    at += size;
  }
  return out;
}

TEST(BoardCoreModule, ImportsNothingAndExportsTheInterface) {
  std::ifstream f(NORVANTA_BOARD_CORE_WASM, std::ios::binary);
  ASSERT_TRUE(f) << NORVANTA_BOARD_CORE_WASM;
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 8u);
  // The first byte is zero, followed by "asm".
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 4), "asm");

  std::set<std::string> exports;
  for (const auto& s : sections(b)) {
    // Id 2 is the import section and id 7 the export section.
    if (s.id == 2) {  // import section: absent, or with no entries
      std::size_t at = 0;
      EXPECT_EQ(leb(s.body, at), 0u) << "the board core must import nothing";
    }
    if (s.id == 7) {
      std::size_t at = 0;
      std::uint32_t n = leb(s.body, at);
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t len = leb(s.body, at);
        // Each export entry holds a name length, the name, a kind byte and an index in LEB128.
        exports.emplace(s.body.begin() + at, s.body.begin() + at + len);
        at += len;
        ++at;  // kind
        leb(s.body, at);
      }
    }
  }
  // Compared as a set, so an extra or missing export fails.
  const std::set<std::string> want{"memory", "bc_alloc", "bc_free", "bc_out_ptr", "bc_core_new",
                                    "bc_core_drop", "bc_call", "bc_outline"};
  EXPECT_EQ(exports, want);
}

}  // namespace
