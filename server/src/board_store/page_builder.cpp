/*
 * Rebuilds a page's live objects from its newest stored snapshot plus every later op of that page,
 * replayed through the shared apply rules. A restore op also brings back the objects of the clear
 * it undoes. After enough replayed ops, the result can be written back as a new snapshot,
 * Brotli-compressed like the stored bodies read here. pageSnapshot serves that state with its seq
 * raised to the board head.
 */
#include "board_store/page_builder.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <nlohmann/json.hpp>

#include <set>

#include "board_model/apply_op.h"
#include "board_model/page_snapshot.h"

namespace norvanta::server {

namespace v1 = collab::v1;

std::string brotliCompress(const std::string& bytes) {
  // The bound is 0 when the input is too large to bound. `size` carries the buffer capacity in and
  // the written length out.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  // Quality 5 on Brotli's 0 to 11 scale, with the default window; the string is then trimmed to
  // the bytes written.
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::optional<std::string> brotliDecompress(const std::string& bytes) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t availableIn = bytes.size();
  const auto* nextIn = reinterpret_cast<const uint8_t*>(bytes.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t chunk[16384];
  // Decodes in 16 KiB chunks, keeping each chunk's filled part, for as long as the decoder asks
  // for more output room.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t availableOut = sizeof chunk;
    uint8_t* nextOut = chunk;
    result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - availableOut);
  }
  BrotliDecoderDestroyInstance(state);
  // Truncated input stops with NEEDS_MORE_INPUT and corrupt input with ERROR; both give nullopt.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

namespace {

// A restore brings back the objects its clear removed, as they were removed.
void restoreInto(const Database& db, const std::string& boardId, uint64_t clearSeq, collab::PageState& page) {
  auto row = db.prepare("SELECT removed, restored_ids FROM board_clears WHERE board_id = ?1 AND seq = ?2");
  row.bindAll({boardId, static_cast<int64_t>(clearSeq)});
  if (!row.step()) return;
  v1::PageSnapshot removed;
  if (!removed.ParseFromString(row.blob(0))) return;
  // Parsed without exceptions: bad JSON becomes a discarded value, which fails is_array, so
  // nothing is restored.
  const auto ids = nlohmann::json::parse(row.text(1), nullptr, false);
  if (!ids.is_array()) return;
  std::set<std::string> back;
  for (const auto& id : ids)
    if (id.is_string()) back.insert(id.get<std::string>());
  for (const auto& object : removed.objects())
    if (back.count(object.id())) page.objects[object.id()] = object;
}

}  // namespace

collab::PageState buildPage(Database& db, const std::string& boardId, const std::string& pageId, bool storeBack) {
  collab::PageState page;
  auto stored = db.prepare(
      "SELECT seq, body FROM page_snapshots WHERE board_id = ?1 AND page_id = ?2 ORDER BY seq DESC LIMIT 1");
  stored.bindAll({boardId, pageId});
  if (stored.step()) {
    v1::PageSnapshot snapshot;
    const auto body = brotliDecompress(stored.blob(1));
    // A body that fails to decompress or parse is ignored, so page.seq stays 0 and the page is
    // rebuilt from every one of its ops.
    if (body && snapshot.ParseFromString(*body)) {
      page.seq = snapshot.seq();
      for (const auto& object : snapshot.objects()) page.objects[object.id()] = object;
      if (snapshot.has_view()) page.view = snapshot.view();
    }
  }
  stored.reset();

  auto ops = db.prepare("SELECT seq, uid, op FROM board_ops WHERE board_id = ?1 AND page_id = ?2 AND seq > ?3 ORDER BY seq");
  ops.bindAll({boardId, pageId, static_cast<int64_t>(page.seq)});
  size_t applied = 0;
  while (ops.step()) {
    v1::Op op;
    // An op row that does not parse is skipped and does not count toward the snapshot threshold.
    if (!op.ParseFromString(ops.blob(2))) continue;
    const auto seq = static_cast<uint64_t>(ops.integer(0));
    collab::apply(page, op, ops.text(1), seq);
    if (op.has_restore()) restoreInto(db, boardId, op.restore().clear_seq(), page);
    ++applied;
  }
  ops.reset();

  // Counts only ops replayed in this call. Example: 250 page ops after the last snapshot gives
  // applied 250, which is at least 200, so a snapshot is stored at the page's seq; 199 would store
  // nothing.
  if (storeBack && applied >= SNAPSHOT_EVERY_OPS) {
    db.prepare("INSERT OR REPLACE INTO page_snapshots (board_id, page_id, seq, body) VALUES (?1, ?2, ?3, ?4)")
        .bindAll({boardId, pageId, static_cast<int64_t>(page.seq)})
        .bindBlob(4, brotliCompress(collab::snapshotOf(page, pageId).SerializeAsString()))
        .run();
  }
  return page;
}

v1::PageSnapshot pageSnapshot(Database& db, const std::string& boardId, const std::string& pageId, uint64_t headSeq) {
  auto page = buildPage(db, boardId, pageId, true);
  // Never lowered: a head seq below the page's own seq leaves the seq as built.
  if (headSeq > page.seq) page.seq = headSeq;
  return collab::snapshotOf(page, pageId);
}

}  // namespace norvanta::server
