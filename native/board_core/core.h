// One board core instance (one per open board) and the table of instances behind the module's
// handles. `call` decodes one operation's arguments, runs it and encodes its result; a malformed
// argument buffer (short, trailing bytes, counts beyond the buffer) is a failed call, never a read
// outside the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "board_core/class_view.h"
#include "board_core/conditioner.h"
#include "board_core/own_stroke.h"
#include "board_core/reception.h"
#include "board_core/selection_transform.h"
#include "board_core/token_bucket.h"
#include "board_core/wire.h"

namespace norvanta::board_core {

class Core {
 public:
  // False when the call failed (unknown op, malformed arguments).
  bool call(std::uint32_t op, Reader& in, Writer& out);

 private:
  OwnStroke own_;
  Reception recv_;
  TokenBucket bucket_;
  InkConditioner cond_;
  SelectionTransform xf_;
  ClassView view_;
};

class CoreSet {
 public:
  std::uint32_t create();  // handle ≥ 1
  void drop(std::uint32_t handle);
  // The result bytes, or none when the call failed or the handle is unknown.
  std::optional<std::vector<std::uint8_t>> call(std::uint32_t handle, std::uint32_t op,
                                                std::span<const std::uint8_t> args);

 private:
  std::vector<std::unique_ptr<Core>> cores_;
};

// Ops that need no instance state (the pen, texts, version, hash) are answered here too.
bool callStateless(std::uint32_t op, Reader& in, Writer& out, bool& handled);

// The geometry hash of the fixed sample strokes: 16 hexadecimal digits.
std::string sampleHash();

// Outline polygon of a pen stroke for bc_outline: float count, or OUTLINE_UNKNOWN_BRUSH.
std::uint32_t outline(std::uint32_t brush, double size, std::span<const float> points,
                      std::vector<float>& out);

}  // namespace norvanta::board_core
