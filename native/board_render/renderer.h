// The board renderer object: objects by handle with their meshes in shared GPU storage buffers
// (arenas), the z order, skip and drag sets, the live layer, textures and the dot grid; one
// frame draws the static objects in z order (neighbouring meshes in one buffer in one call), the
// live layer and the drag preview. Removal leaves holes; `compactIdle` rebuilds the storage in
// z order when holes or scattering cost draws.
//
// Workload: pages of up to tens of thousands of objects, one frame per animation frame, a handful
// of changes per frame; the stroke in progress grows every frame and only its tail is re-meshed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "board_render/mesh.h"

namespace norvanta::render {

inline constexpr std::uint32_t RENDER_ABI = 9;
inline constexpr std::uint32_t TEXTURE_MAX = 4096;

class Renderer {
 public:
  Renderer() = default;
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void resize(std::uint32_t w, std::uint32_t h);
  void setView(double x, double y, double zoom, double scale, double dotRadius);
  void setColors(std::uint32_t bg, std::uint32_t grid, bool gridOn);
  void put(std::uint32_t h, std::uint32_t kind, std::uint32_t rgba, std::span<const float> geom, std::span<const float> pts,
           std::span<const std::uint8_t> ink);
  bool putImage(std::uint32_t h, std::uint32_t pxW, std::uint32_t pxH, double x, double y, double w, double hh, double rot,
                double px, double py);
  // Straight-alpha rows, premultiplied in place before the upload.
  void imageRows(std::uint32_t h, std::uint32_t y0, std::span<std::uint8_t> rgba);
  void remove(std::uint32_t h);
  void clear();
  void setOrder(std::span<const std::uint32_t> handles);
  void setSkip(std::span<const std::uint32_t> handles);
  void setXf(std::span<const float> matrix, std::span<const std::uint32_t> handles);
  void beginLive();
  void putLive(std::uint32_t h, std::uint32_t kind, std::uint32_t rgba, double alpha, std::span<const float> geom,
               std::span<const float> pts, std::span<const std::uint8_t> ink);
  void endLive();
  bool render();
  bool healthy() const;
  bool compactIdle();
  std::uint32_t lastDraws() const { return lastDraws_; }

  // Figures for tests and statistics.
  std::size_t objectCount() const { return objects_.size(); }
  std::size_t arenaCount() const;
  // Vertices re-meshed by the last put_live of a pen stroke (the tail).
  std::uint32_t lastLiveMeshed() const { return lastLiveMeshed_; }

 private:
  struct Arena {
    std::uint32_t buf = 0;
    std::uint32_t cap = 0;   // vertices
    std::uint32_t used = 0;  // vertices appended
    std::uint32_t live = 0;  // vertices of objects still present
  };
  struct Object {
    bool image = false;
    bool fillOnce = false;
    bool multiply = false;
    std::uint32_t arena = 0;  // index + 1; 0 = no mesh
    std::uint32_t first = 0, count = 0;
    std::uint32_t tex = 0, texW = 0, texH = 0;
    float corners[8] = {};
    Bounds bounds;  // board units, of the mesh or the turned texture box
  };
  struct Live {
    std::uint32_t kind = 0, rgba = 0;
    double alpha = 1, size = 0, scale = 0;
    bool seen = false;
    std::uint32_t buf = 0, cap = 0;  // own buffer (vertices)
    Mesh mesh;                        // what the buffer holds
    PenSamples samples;               // pens: the samples of the mesh
    std::vector<std::uint32_t> segStart;
  };

  void dropObject(Object& o);
  bool place(Object& o, const Mesh& mesh);
  std::uint32_t newArena(std::uint32_t minVerts);
  void releaseArena(std::uint32_t index);
  void dropLive(Live& l);
  void uploadLive(Live& l, std::uint32_t fromVertex);
  void viewMatrix(float* u, const float* xf) const;
  // Draws the objects in the order given; the static list (`framed`) leaves out those wholly
  // outside the visible frame.
  std::uint32_t drawList(std::span<const std::uint32_t> handles, const float* xf, bool framed);
  void rebuildDots();

  std::unordered_map<std::uint32_t, Object> objects_;
  std::vector<Arena> arenas_;
  std::uint32_t open_ = 0;  // arena appended to (index + 1)
  std::vector<std::uint32_t> order_;
  std::unordered_set<std::uint32_t> skip_;
  std::vector<std::uint32_t> xfHandles_;
  float xf_[6] = {1, 0, 0, 1, 0, 0};
  std::unordered_map<std::uint32_t, Live> live_;
  std::vector<std::uint32_t> liveOrder_;

  std::uint32_t w_ = 1, h_ = 1;
  double vx_ = 0, vy_ = 0, zoom_ = 1, scale_ = 1, dotRadius_ = 0;
  std::uint32_t bg_ = 0xffffffffu, grid_ = 0, gridOn_ = 0;
  std::uint32_t dotsBuf_ = 0, dotsCount_ = 0;
  bool dotsDirty_ = true;
  double dotsRadius_ = -1;
  std::uint32_t lastDraws_ = 0;
  std::uint32_t fillOnceSerial_ = 0;
  std::uint32_t lastLiveMeshed_ = 0;
  bool failed_ = false;
};

}  // namespace norvanta::render
