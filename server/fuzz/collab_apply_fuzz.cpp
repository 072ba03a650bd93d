// libFuzzer target: arbitrary bytes read as a batch of committed board ops (GetOpsResponse),
// applied one by one to a page. Nothing may crash, and the page must stay well formed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "board_model/apply_op.h"
#include "norvanta/collab/v1/collab.pb.h"
#include "page_invariants.h"

namespace {

// Each op is checked against a copy of the page before it; a bound on the batch keeps one input
// quick enough for many runs a second.
constexpr int MAX_OPS_PER_INPUT = 256;

void fail(const std::string& what) {
  std::fprintf(stderr, "page invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvanta::collab;
  v1::GetOpsResponse batch;
  if (!batch.ParseFromArray(data, static_cast<int>(size))) return 0;

  PageState page;
  int count = 0;
  for (const auto& boardOp : batch.ops()) {
    if (++count > MAX_OPS_PER_INPUT) break;
    const PageState before = page;
    const std::optional<std::uint64_t> seq =
        boardOp.seq() != 0 ? std::optional<std::uint64_t>{boardOp.seq()} : std::nullopt;
    apply(page, boardOp.op(), boardOp.uid(), seq);
    if (const auto broken = brokenInvariant(before, page, boardOp.op(), seq); !broken.empty()) fail(broken);
  }
  if (const auto broken = brokenSnapshot(page); !broken.empty()) fail(broken);
  return 0;
}
