// The renderer's calls into its GPU back end: a thin table imported from the module "gpu", one
// implementation per back end on the JavaScript side (WebGL2, WebGPU). It speaks in storage
// buffers of vertices, textures and draw calls rather than in GL state, so that the meshing,
// storage, z order and batching stay here and each back end stays a few dozen lines.
//
// Vertices are `render::Vertex` (12 bytes), drawn as triangle strips. Uniform blocks are eight floats: the affine matrix
// from board units to clip space (clip x = a·x + c·y + e, clip y = b·x + d·y + f), an opacity and
// a depth for fill-once draws.
#pragma once

#include <cstdint>

namespace norvanta::render::gpu {

// Draw modes (bits).
inline constexpr std::uint32_t MODE_MULTIPLY = 1;   // dst × src blending (highlighter)
inline constexpr std::uint32_t MODE_FILL_ONCE = 2;  // each pixel at most once (depth ≠ test)

}  // namespace norvanta::render::gpu

#define NORVANTA_GPU_IMPORT(name) __attribute__((import_module("gpu"), import_name(#name)))

extern "C" {
// A vertex storage buffer of `bytes`; 0 when it cannot be made.
NORVANTA_GPU_IMPORT(buf_new) std::uint32_t gpu_buf_new(std::uint32_t bytes);
NORVANTA_GPU_IMPORT(buf_write) void gpu_buf_write(std::uint32_t buf, std::uint32_t offset, const void* data, std::uint32_t bytes);
NORVANTA_GPU_IMPORT(buf_copy) void gpu_buf_copy(std::uint32_t src, std::uint32_t srcOffset, std::uint32_t dst, std::uint32_t dstOffset, std::uint32_t bytes);
NORVANTA_GPU_IMPORT(buf_free) void gpu_buf_free(std::uint32_t buf);
// A w × h RGBA8 texture holding premultiplied pixels; 0 when it cannot be made.
NORVANTA_GPU_IMPORT(tex_new) std::uint32_t gpu_tex_new(std::uint32_t w, std::uint32_t h);
NORVANTA_GPU_IMPORT(tex_rows) void gpu_tex_rows(std::uint32_t tex, std::uint32_t y0, std::uint32_t rows, const void* data);
NORVANTA_GPU_IMPORT(tex_free) void gpu_tex_free(std::uint32_t tex);
// Starts a frame of w × h device px cleared to bg (RGBA8); 0 when nothing can be drawn.
NORVANTA_GPU_IMPORT(begin) std::uint32_t gpu_begin(std::uint32_t w, std::uint32_t h, std::uint32_t bg);
NORVANTA_GPU_IMPORT(draw) void gpu_draw(std::uint32_t buf, std::uint32_t first, std::uint32_t count, std::uint32_t mode, const float* uniforms);
// A textured quad: corners (x, y) top-left, top-right, bottom-right, bottom-left in board units.
NORVANTA_GPU_IMPORT(draw_tex) void gpu_draw_tex(std::uint32_t tex, const float* corners, const float* uniforms);
NORVANTA_GPU_IMPORT(end) void gpu_end();
// 0 once the device or context is lost or the back end saw an error.
NORVANTA_GPU_IMPORT(ok) std::uint32_t gpu_ok();
}
