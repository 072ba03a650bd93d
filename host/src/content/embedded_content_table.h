#pragma once
// The table generated at build time from the built interface.
#include <cstddef>

namespace norvanta::host::content_table {

struct EmbeddedEntry {
  const char* path;        // absolute key: "/index.html", "/assets/index-1a2b.js"
  size_t offset;           // into kBlob
  size_t compressedSize;   // Brotli stream length
  size_t originalSize;
};

extern const unsigned char* const kBlob;
extern const EmbeddedEntry kEntries[];  // sorted by path
extern const size_t kEntryCount;

}  // namespace norvanta::host::content_table
