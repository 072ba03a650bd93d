// Heap figures of the renderer module: bytes allocated through operator new now and at most.
#pragma once

#include <cstddef>

namespace norvanta::render {

std::size_t heapLive();
std::size_t heapPeak();

}  // namespace norvanta::render
