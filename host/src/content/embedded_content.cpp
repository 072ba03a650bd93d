/*
 * Looks up embedded files by binary search in the generated, path-sorted table and decompresses a
 * file from the shared blob on every read; nothing is cached.
 */
#include "content/embedded_content.h"

#include <brotli/decode.h>

#include <algorithm>

#include "content/embedded_content_table.h"

namespace norvanta::host {

namespace {

const content_table::EmbeddedEntry* find(std::string_view path) {
  const auto* begin = content_table::kEntries;
  const auto* end = begin + content_table::kEntryCount;
  // lower_bound relies on the table being sorted in the same byte order as string_view comparison,
  // and the equality check then rejects a non-matching neighbour.
  const auto* it = std::lower_bound(begin, end, path, [](const auto& entry, std::string_view key) {
    return std::string_view(entry.path) < key;
  });
  return it != end && std::string_view(it->path) == path ? it : nullptr;
}

}  // namespace

bool EmbeddedContent::contains(std::string_view path) { return find(path) != nullptr; }

std::optional<std::string> EmbeddedContent::read(std::string_view path) {
  const auto* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  // The output is sized to the recorded original size, and a stream that fails or yields another
  // length reads as absent.
  std::string out(entry->originalSize, '\0');
  size_t size = out.size();
  const auto result = BrotliDecoderDecompress(
      entry->compressedSize, content_table::kBlob + entry->offset, &size,
      reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry->originalSize) return std::nullopt;
  return out;
}

size_t EmbeddedContent::fileCount() { return content_table::kEntryCount; }

}  // namespace norvanta::host
