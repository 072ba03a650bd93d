// Times libprotobuf on a file of encoded board ops: each op is a little-endian
// u32 length followed by the bytes of one Op. Decodes every op, re-encodes
// every op, repeats, and prints the best round as one line of key=value pairs
// for bench/wire-codec.mjs:
//   ops=<n> bytes=<total> encode_ms=<ms> decode_ms=<ms>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "norvanta/collab/v1/op.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time in milliseconds as a double, so sub-millisecond rounds are not lost.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers false when the file cannot be opened, when a length runs past the end, or when 1–3 stray
// bytes remain after the last op. Ops are appended as they are read, so out may be partly filled
// on failure.
bool readOps(const char* path, std::vector<std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  while (at + 4 <= all.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(all.data() + at);
    // The first byte is the lowest (05 00 00 00 is 5). p[3] is widened before the shift because
    // shifting the promoted int left by 24 could overflow it.
    const uint32_t len = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    at += 4;
    if (at + len > all.size()) return false;
    out.emplace_back(all, at, len);
    at += len;
  }
  return at == all.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_wire_codec <ops file> [rounds]\n");
    return 2;
  }
  std::vector<std::string> encoded;
  if (!readOps(argv[1], encoded) || encoded.empty()) {
    std::fprintf(stderr, "bench_wire_codec: cannot read ops from %s\n", argv[1]);
    return 1;
  }
  // A non-numeric count makes atoi return 0, which std::max raises to 1. Without the argument, 3
  // rounds run.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  size_t totalBytes = 0;
  for (const auto& e : encoded) totalBytes += e.size();

  // Messages are allocated once and reused in every round; ParseFromString clears a message before
  // parsing into it.
  std::vector<norvanta::collab::v1::Op> ops(encoded.size());
  std::vector<std::string> reencoded(encoded.size());
  // Each phase keeps its fastest round, so a slow first round does not count.
  double bestDecode = 1e300;
  double bestEncode = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (!ops[i].ParseFromString(encoded[i])) {
        std::fprintf(stderr, "bench_wire_codec: op %zu does not parse\n", i);
        return 1;
      }
    }
    bestDecode = std::min(bestDecode, msSince(start));

    start = Clock::now();
    // The SerializeToString result is not checked here; the bytes are compared after timing ends.
    for (size_t i = 0; i < ops.size(); ++i) ops[i].SerializeToString(&reencoded[i]);
    bestEncode = std::min(bestEncode, msSince(start));
  }
  // The last round's output must equal the input byte for byte, or the run fails before printing
  // any timing.
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (reencoded[i] != encoded[i]) {
      std::fprintf(stderr, "bench_wire_codec: op %zu re-encodes differently\n", i);
      return 1;
    }
  }
  std::printf("ops=%zu bytes=%zu encode_ms=%.3f decode_ms=%.3f\n", encoded.size(), totalBytes, bestEncode, bestDecode);
  return 0;
}
