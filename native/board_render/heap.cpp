// Counts the module's allocations: every operator new carries its size in a header of 16 bytes
// (keeping the alignment malloc gives), so that delete can subtract it.
#include "board_render/heap.h"

#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t HEADER = 16;
std::size_t live = 0;
std::size_t peak = 0;

void* take(std::size_t n) {
  void* p = std::malloc(n + HEADER);
  if (!p) __builtin_trap();  // no exceptions in the module: out of memory ends the instance
  *static_cast<std::size_t*>(p) = n;
  live += n;
  if (live > peak) peak = live;
  return static_cast<char*>(p) + HEADER;
}

void give(void* q) {
  if (!q) return;
  void* p = static_cast<char*>(q) - HEADER;
  live -= *static_cast<std::size_t*>(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }

namespace norvanta::render {
std::size_t heapLive() { return live; }
std::size_t heapPeak() { return peak; }
}  // namespace norvanta::render
