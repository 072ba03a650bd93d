// 64-bit FNV-1a: the core's hash of sender ids and of its sample geometry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvanta::board_core {

inline constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;

inline std::uint64_t fnv1a(const void* data, std::size_t n, std::uint64_t h = FNV_OFFSET) {
  const auto* b = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace norvanta::board_core
