/*
 * Tests EmbeddedContent against its generated table. Every entry reads back at the size recorded
 * in the table, entries are in strictly ascending path order, and the start page holds both nonce
 * placeholders.
 */
#include "content/embedded_content.h"
#include "content/embedded_content_table.h"

#include <gtest/gtest.h>

using namespace norvanta::host;

TEST(EmbeddedContent, EveryFileDecompressesToItsOriginalSize) {
  ASSERT_GT(EmbeddedContent::fileCount(), 1u);
  for (size_t i = 0; i < content_table::kEntryCount; ++i) {
    const auto& entry = content_table::kEntries[i];
    const auto data = EmbeddedContent::read(entry.path);
    ASSERT_TRUE(data) << entry.path;
    EXPECT_EQ(data->size(), entry.originalSize) << entry.path;
    // Each path must sort strictly after the one before it, so the table is ordered and no path
    // appears twice.
    if (i > 0) {
      EXPECT_LT(std::string_view(content_table::kEntries[i - 1].path), std::string_view(entry.path));
    }
  }
}

TEST(EmbeddedContent, TheStartPageCarriesTheNoncePlaceholders) {
  const auto page = EmbeddedContent::read("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("__NORVANTA_SCRIPT_NONCE__"), std::string::npos);
  EXPECT_NE(page->find("__NORVANTA_STYLE_NONCE__"), std::string::npos);
  EXPECT_FALSE(EmbeddedContent::contains("/nope.js"));
  // Keys begin with a slash, so the same name without one is not found.
  EXPECT_FALSE(EmbeddedContent::read("index.html"));  // keys are absolute
}
