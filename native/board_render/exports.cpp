// The module's exports: one renderer per instance (the worker instantiates the module once per
// canvas), arguments placed by the caller in memory it took with br_alloc. Every export is
// total: unknown handles and out-of-range values are ignored, never trusted as sizes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "board_render/heap.h"
#include "board_render/renderer.h"

// Gives the function C linkage and exports it from the wasm module under its own name, which is
// the string the JavaScript side calls it by.
#define EXPORT(name) extern "C" __attribute__((export_name(#name)))

using norvanta::render::Renderer;

namespace {
// The instance's one renderer. Held through a never-destroyed holder: a global with a destructor
// would make the linker wrap every export in constructor and destructor calls.
std::unique_ptr<Renderer>& holder() {
  // The slot is allocated once and never freed, so no static destructor is registered. The
  // unique_ptr inside still owns the renderer and can be reset.
  static auto* slot = new std::unique_ptr<Renderer>();
  return *slot;
}
// Every use of `renderer` below reads this one slot, so br_new and br_dispose act on the same
// renderer that the other exports use.
#define renderer holder()

template <typename T>
std::span<const T> view(std::uintptr_t at, std::uint32_t n) {
  // Wraps a linear-memory address and an element count as a read-only span. Nothing is copied, so
  // the memory must stay valid for the duration of the call.
  return {reinterpret_cast<const T*>(at), n};
}
}  // namespace

EXPORT(br_abi) std::uint32_t br_abi() { return norvanta::render::RENDER_ABI; }
// A zero-byte request asks malloc for one byte, so a zero length still gets a real address when
// memory is available.
EXPORT(br_alloc) void* br_alloc(std::uint32_t n) { return std::malloc(n ? n : 1); }
// Releases memory taken with br_alloc. A null pointer does nothing, as with std::free.
EXPORT(br_free) void br_free(void* p) { std::free(p); }
EXPORT(br_new) std::uint32_t br_new() {
  // The new renderer is built before the old one is destroyed by the assignment. The return value
  // is always 1.
  renderer = std::make_unique<Renderer>();
  return 1;
}
// After this call, every other export sees no renderer and does nothing or returns 0 until the
// next br_new.
EXPORT(br_dispose) void br_dispose() { renderer.reset(); }
// These are byte figures from the counting operator new, cast to 32 bits.
EXPORT(br_heap_live) std::uint32_t br_heap_live() { return std::uint32_t(norvanta::render::heapLive()); }
EXPORT(br_heap_peak) std::uint32_t br_heap_peak() { return std::uint32_t(norvanta::render::heapPeak()); }

EXPORT(br_resize) void br_resize(std::uint32_t w, std::uint32_t h) {
  if (renderer) renderer->resize(w, h);
}
EXPORT(br_set_view) void br_set_view(double x, double y, double zoom, double scale, double dot) {
  if (renderer) renderer->setView(x, y, zoom, scale, dot);
}
EXPORT(br_set_colors) void br_set_colors(std::uint32_t bg, std::uint32_t grid, std::uint32_t on) {
  // Any nonzero `on` counts as true.
  if (renderer) renderer->setColors(bg, grid, on != 0);
}
EXPORT(br_put) void br_put(std::uint32_t h, std::uint32_t kind, std::uint32_t rgba, std::uintptr_t geom, std::uint32_t nGeom,
                           std::uintptr_t pts, std::uint32_t nPts, std::uintptr_t ink, std::uint32_t nInk) {
#ifdef NORVANTA_BR_TEST_OPS
  // Test build only: a put of this kind traps, as a fault inside the module would.
  if (kind == 250) __builtin_trap();
#endif
  // The three caller buffers become spans of floats, floats and bytes, and each count is a count
  // of elements, not bytes.
  if (renderer) renderer->put(h, kind, rgba, view<float>(geom, nGeom), view<float>(pts, nPts), view<std::uint8_t>(ink, nInk));
}
EXPORT(br_put_image) std::uint32_t br_put_image(std::uint32_t h, std::uint32_t pxW, std::uint32_t pxH, double x, double y,
                                                double w, double hh, double rot, double px, double py) {
  // Returns 1 only when a renderer exists and accepts the image. The pixels themselves are passed
  // separately through br_image_rows.
  return renderer && renderer->putImage(h, pxW, pxH, x, y, w, hh, rot, px, py) ? 1 : 0;
}
EXPORT(br_image_rows) void br_image_rows(std::uint32_t h, std::uint32_t y0, std::uintptr_t rgba, std::uint32_t bytes) {
  // `bytes` is the length in bytes of the RGBA data that starts at row y0.
  if (renderer) renderer->imageRows(h, y0, {reinterpret_cast<std::uint8_t*>(rgba), bytes});
}
EXPORT(br_remove) void br_remove(std::uint32_t h) {
  if (renderer) renderer->remove(h);
}
EXPORT(br_clear) void br_clear() {
  if (renderer) renderer->clear();
}
EXPORT(br_set_order) void br_set_order(std::uintptr_t handles, std::uint32_t n) {
  if (renderer) renderer->setOrder(view<std::uint32_t>(handles, n));
}
EXPORT(br_set_skip) void br_set_skip(std::uintptr_t handles, std::uint32_t n) {
  if (renderer) renderer->setSkip(view<std::uint32_t>(handles, n));
}
EXPORT(br_set_xf) void br_set_xf(std::uintptr_t matrix, std::uint32_t nMatrix, std::uintptr_t handles, std::uint32_t n) {
  if (renderer) renderer->setXf(view<float>(matrix, nMatrix), view<std::uint32_t>(handles, n));
}
EXPORT(br_begin_live) void br_begin_live() {
  if (renderer) renderer->beginLive();
}
EXPORT(br_put_live) void br_put_live(std::uint32_t h, std::uint32_t kind, std::uint32_t rgba, double alpha, std::uintptr_t geom,
                                     std::uint32_t nGeom, std::uintptr_t pts, std::uint32_t nPts, std::uintptr_t ink,
                                     std::uint32_t nInk) {
  // Unlike br_put, a live put also carries an opacity factor `alpha`.
  if (renderer)
    renderer->putLive(h, kind, rgba, alpha, view<float>(geom, nGeom), view<float>(pts, nPts), view<std::uint8_t>(ink, nInk));
}
EXPORT(br_end_live) void br_end_live() {
  if (renderer) renderer->endLive();
}
// Every query export maps a missing renderer to 0, so a caller cannot tell "no renderer" apart
// from a false or zero result.
EXPORT(br_render) std::uint32_t br_render() { return renderer && renderer->render() ? 1 : 0; }
EXPORT(br_healthy) std::uint32_t br_healthy() { return renderer && renderer->healthy() ? 1 : 0; }
EXPORT(br_compact_idle) std::uint32_t br_compact_idle() { return renderer && renderer->compactIdle() ? 1 : 0; }
EXPORT(br_last_draws) std::uint32_t br_last_draws() { return renderer ? renderer->lastDraws() : 0; }
EXPORT(br_last_live_meshed) std::uint32_t br_last_live_meshed() { return renderer ? renderer->lastLiveMeshed() : 0; }
