#pragma once
// Big-endian reads and writes for the packet formats of the media plane (STUN, RTP, RTCP).
// Callers check lengths before reading.
#include <cstdint>

#include "media/plane/stun.h"

namespace norvanta::server::media::wire {

inline std::uint16_t get16(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
inline std::uint32_t get32(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
inline void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}
inline void set16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
}
inline void set32(std::uint8_t* at, std::uint32_t v) {
  set16(at, static_cast<std::uint16_t>(v >> 16));
  set16(at + 2, static_cast<std::uint16_t>(v));
}

}  // namespace norvanta::server::media::wire
