// The module's exports: memory for arguments, one call entry, instance handles and the first pen
// model's outline. Compiled only for wasm32; the native build calls CoreSet directly.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "board_core/core.h"
#include "board_core/ops.h"

#define BC_EXPORT(name) extern "C" __attribute__((export_name(name)))

// libc++ reports its own failures through abort_message, which writes to stderr and would make
// the module import WASI; a trap is all the loader needs to rebuild the instance.
extern "C" [[noreturn]] void abort_message(const char*, ...) { __builtin_trap(); }

// The module's state lives for the instance's lifetime and is never destroyed: a static with a
// destructor would make the linker treat the module as a command and run destructors after every
// export call.
namespace {
norvanta::board_core::CoreSet& cores() {
  static auto* set = new norvanta::board_core::CoreSet;
  return *set;
}
std::vector<std::uint8_t>& result() {
  static auto* out = new std::vector<std::uint8_t>;
  return *out;
}
std::vector<float>& outlineResult() {
  static auto* out = new std::vector<float>;
  return *out;
}
const void* lastOut = nullptr;
}  // namespace

BC_EXPORT("bc_alloc") void* bc_alloc(std::uint32_t length) { return std::malloc(length ? length : 1); }

BC_EXPORT("bc_free") void bc_free(void* address, std::uint32_t) { std::free(address); }

BC_EXPORT("bc_out_ptr") const void* bc_out_ptr() { return lastOut; }

BC_EXPORT("bc_core_new") std::uint32_t bc_core_new() { return cores().create(); }

BC_EXPORT("bc_core_drop") void bc_core_drop(std::uint32_t handle) { cores().drop(handle); }

BC_EXPORT("bc_call")
std::uint32_t bc_call(std::uint32_t handle, std::uint32_t op, const std::uint8_t* address, std::uint32_t length) {
  auto r = cores().call(handle, op, {address, address ? length : 0});
  if (!r) return norvanta::board_core::CALL_FAILED;
  result() = std::move(*r);
  lastOut = result().data();
  return static_cast<std::uint32_t>(result().size());
}

BC_EXPORT("bc_outline")
std::uint32_t bc_outline(std::uint32_t brush, float size, const float* address, std::uint32_t count) {
  auto& out = outlineResult();
  std::uint32_t n = norvanta::board_core::outline(brush, size, {address, address ? count : 0}, out);
  lastOut = out.data();
  return n;
}
