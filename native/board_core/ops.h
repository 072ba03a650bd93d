// Operation codes of the board core's call interface, version 5. The codes are fixed: the
// interface's bridge writes the same numbers.
#pragma once

#include <cstdint>

namespace norvanta::board_core {

inline constexpr std::uint32_t ABI_VERSION = 5;

// bc_call's answer for a failed call: all 32 bits set.
inline constexpr std::uint32_t CALL_FAILED = 0xFFFFFFFFu;

// bc_outline's flag for a brush version the core does not know.
inline constexpr std::uint32_t OUTLINE_UNKNOWN_BRUSH = 0x80000000u;

enum Op : std::uint32_t {
  OWN_BEGIN = 1,
  OWN_POINT = 2,
  OWN_TICK = 3,
  OWN_END = 4,
  OWN_CANCEL = 5,
  OWN_PUSH = 6,
  RECV = 10,
  COMMIT = 11,
  CANCEL = 12,
  REVOKE = 13,
  CLEAR_PAGE = 14,
  CLEAR_ALL = 15,
  VIEW_PAGE = 16,
  RTT = 17,
  TICK = 18,
  STATS = 19,
  SET_PERM = 20,
  BUCKET = 40,
  SAMPLE_HASH = 50,
  TEXT = 51,
  VERSION = 52,
  VS_ROLE = 60,
  VS_REMOTE = 61,
  VS_LOCK = 62,
  VS_INPUT = 63,
  VS_GESTURE_END = 64,
  VS_BACK = 65,
  VS_PAGE = 66,
  VS_HOLD = 67,
  VS_RESEND = 68,
  VS_TICK = 69,
  XF_HIT = 80,
  XF_BEGIN = 81,
  XF_UPDATE = 82,
  XF_END = 83,
  XF_APPLY = 84,
  IC_BEGIN = 90,
  IC_PUSH = 91,
  IC_TICK = 92,
  IC_END = 93,
  IC_CANCEL = 94,
  PEN_INK = 100,
  PEN_PIECE = 101,
  PEN_SHAPE = 102,
  // Test builds only: traps inside the module so the loader's rebuild can be exercised.
  TEST_TRAP = 250,
};

}  // namespace norvanta::board_core
