// Fuzzes the board core's call entry: a run of calls on one instance, each with an op code (one of
// the interface's, or any 32-bit value) and an argument buffer cut from the input. Under
// AddressSanitizer and UndefinedBehaviorSanitizer a read outside an argument buffer or any
// undefined behaviour fails the run; a malformed buffer must only make the call fail.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_core/core.h"
#include "board_core/ops.h"

using namespace norvanta::board_core;

namespace {
constexpr std::uint32_t OPS[] = {OWN_BEGIN, OWN_POINT, OWN_TICK, OWN_END, OWN_CANCEL, OWN_PUSH, RECV,
                                 COMMIT, CANCEL, REVOKE, CLEAR_PAGE, CLEAR_ALL, VIEW_PAGE, RTT, TICK,
                                 STATS, SET_PERM, BUCKET, TEXT, VERSION, IC_BEGIN, IC_PUSH, IC_TICK, IC_END,
                                 IC_CANCEL, VS_ROLE, VS_REMOTE, VS_LOCK, VS_INPUT, VS_GESTURE_END, VS_BACK, VS_PAGE,
                                 VS_HOLD, VS_RESEND, VS_TICK, XF_HIT, XF_BEGIN, XF_UPDATE, XF_END, XF_APPLY, PEN_INK, PEN_PIECE, PEN_SHAPE};
constexpr std::size_t OP_COUNT = sizeof OPS / sizeof OPS[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CoreSet cores;
  const std::uint32_t h = cores.create();
  std::size_t at = 0;
  // Each call: u8 selector, u16 length, that many argument bytes (cut short at the end).
  while (at + 3 <= size) {
    std::uint8_t sel = data[at];
    std::uint16_t len;
    std::memcpy(&len, data + at + 1, 2);
    at += 3;
    std::uint32_t op = OPS[sel % OP_COUNT];
    if (sel >= 0xF0 && at + 4 <= size) {  // now and then any op code at all
      std::memcpy(&op, data + at, 4);
      at += 4;
    }
    std::size_t n = std::min<std::size_t>(len, size - at);
    // An exactly sized copy, so reading one byte past the arguments is caught.
    std::vector<std::uint8_t> args(data + at, data + at + n);
    at += n;
    (void)cores.call(h, op, args);
    if (op == SAMPLE_HASH) break;  // slow and stateless: once is enough
  }
  return 0;
}
