// Live-stroke records of the core's interface: the style and the frame (one-to-one with the
// collaboration wire's StrokeProgress), and their encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_core/wire.h"

namespace norvanta::board_core {

struct Style {
  std::uint32_t kind = 0;  // ObjectType
  std::string colour;
  std::uint32_t size = 0;
  std::uint32_t brush = 0;
};

struct CoreFrame {
  std::string id, page, uid;
  Style style;
  std::uint32_t frame = 0;
  std::vector<std::int32_t> points;    // wire units, delta-coded from zero
  std::vector<std::uint32_t> tMs;      // per point, ms since pen down
  double sentMs = 0;                   // sender wall time
  std::vector<std::int32_t> prevTail;  // absolute tenths, empty in a first frame
  std::vector<std::uint32_t> pressure; // 0..1023 per point
  bool end = false;
};

Style readStyle(Reader& r);
void writeStyle(Writer& w, const Style& s);
CoreFrame readFrame(Reader& r);
void writeFrame(Writer& w, const CoreFrame& f);

}  // namespace norvanta::board_core
