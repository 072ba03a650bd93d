/*
 * Keeps the board's GPU state and draws it each frame. Committed objects are meshed once and
 * appended to shared vertex buffers (arenas). Each object remembers its arena, first vertex and
 * count, so neighbours stored back to back in z order can go out in one draw call. Images hold a
 * texture and four corners instead. Strokes in progress live apart in per-handle buffers,
 * re-meshed and partly re-uploaded between beginLive and endLive, and render draws grid dots, the
 * ordered page, the live layer and the drag preview in that order, while compactIdle repacks the
 * arenas when runs break up or holes grow.
 */
#include "board_render/renderer.h"

#include <algorithm>
#include <cmath>

#include "board_render/gpu.h"

namespace norvanta::render {

namespace {

// Shared storage buffers hold this many vertices (3 MiB); a bigger mesh gets a buffer of its own.
constexpr std::uint32_t ARENA_VERTS = 1u << 18;
constexpr std::uint32_t VERTEX_BYTES = sizeof(Vertex);
// Depths of fill-once draws: distinct per draw within a frame, all nearer than the cleared depth.
constexpr double FILL_ONCE_STEP = 1.0 / (1 << 18);

// Alpha sits in the top byte (red is the low byte), so any alpha under 255 counts as translucent.
bool translucent(std::uint32_t rgba) { return (rgba >> 24) != 255; }

}  // namespace

// Frees every GPU resource still held: image textures, arena buffers, live stroke buffers and the
// dot buffer.
Renderer::~Renderer() {
  for (auto& [h, o] : objects_)
    if (o.image && o.tex) gpu_tex_free(o.tex);
  for (auto& a : arenas_)
    if (a.buf) gpu_buf_free(a.buf);
  for (auto& [h, l] : live_) dropLive(l);
  if (dotsBuf_) gpu_buf_free(dotsBuf_);
}

// Kept at least one pixel, since viewMatrix divides by the width and height.
void Renderer::resize(std::uint32_t w, std::uint32_t h) {
  w_ = std::max(1u, w);
  h_ = std::max(1u, h);
}

// Non-finite or non-positive values fall back to defaults. The dot mesh is only marked for rebuild
// when its radius in units moves by more than a relative 1e-6; e.g. 1.5 px at scale 1 and zoom 2
// is 0.75 units.
void Renderer::setView(double x, double y, double zoom, double scale, double dotRadius) {
  vx_ = std::isfinite(x) ? x : 0;
  vy_ = std::isfinite(y) ? y : 0;
  zoom_ = std::isfinite(zoom) && zoom > 0 ? zoom : 1;
  scale_ = std::isfinite(scale) && scale > 0 ? scale : 1;
  dotRadius_ = std::isfinite(dotRadius) && dotRadius > 0 ? dotRadius : 0;
  // The dots keep their size in pixels: their radius in units follows the density.
  double r = dotRadius_ / (scale_ * zoom_);
  if (std::abs(r - dotsRadius_) > 1e-6 * std::max(1.0, r)) dotsDirty_ = true;
}

// Only a grid colour change invalidates the dots, because the colour is baked into their vertices;
// the background goes to gpu_begin each frame.
void Renderer::setColors(std::uint32_t bg, std::uint32_t grid, bool gridOn) {
  if (grid != grid_) dotsDirty_ = true;
  bg_ = bg;
  grid_ = grid;
  gridOn_ = gridOn;
}

// Returns a 1-based arena index, or 0 on failure, which also marks the renderer failed. Slots
// emptied by releaseArena are reused and never erased here, so indices held by objects stay valid.
// The buffer holds at least ARENA_VERTS vertices, 262,144 × 12 bytes = 3 MiB.
std::uint32_t Renderer::newArena(std::uint32_t minVerts) {
  std::uint32_t cap = std::max(ARENA_VERTS, minVerts);
  std::uint32_t buf = gpu_buf_new(cap * VERTEX_BYTES);
  if (!buf) {
    failed_ = true;
    return 0;
  }
  for (std::size_t i = 0; i < arenas_.size(); ++i)
    if (!arenas_[i].buf) {
      arenas_[i] = {buf, cap, 0, 0};
      return std::uint32_t(i + 1);
    }
  arenas_.push_back({buf, cap, 0, 0});
  return std::uint32_t(arenas_.size());
}

// Empties the slot without shrinking the vector; if it was the open arena, the next place opens a
// new one.
void Renderer::releaseArena(std::uint32_t index) {
  Arena& a = arenas_[index - 1];
  if (a.buf) gpu_buf_free(a.buf);
  a = {};
  if (open_ == index) open_ = 0;
}

std::size_t Renderer::arenaCount() const {
  return std::size_t(std::count_if(arenas_.begin(), arenas_.end(), [](const Arena& a) { return a.buf != 0; }));
}

// Appends a mesh at the end of the open arena. If it doesn't fit, a new arena takes it; e.g. with
// 1,000 vertices free and a 3,000-vertex mesh, the old arena's tail stays unused and that arena is
// freed once its objects are dropped. An empty mesh succeeds with no arena. Returns false only
// when a buffer can't be made.
bool Renderer::place(Object& o, const Mesh& mesh) {
  const auto n = std::uint32_t(mesh.size());
  if (n == 0) return true;
  std::uint32_t at = open_;
  if (!at || arenas_[at - 1].cap - arenas_[at - 1].used < n) {
    at = newArena(n);
    if (!at) return false;
    // A mesh too big for a shared buffer gets its own and leaves the open one open.
    if (n <= ARENA_VERTS) open_ = at;
  }
  Arena& a = arenas_[at - 1];
  gpu_buf_write(a.buf, a.used * VERTEX_BYTES, mesh.data(), n * VERTEX_BYTES);
  o.arena = at;
  o.first = a.used;
  o.count = n;
  a.used += n;
  // used is the high-water mark and live the vertices still owned by objects; the gap is the holes
  // compactIdle measures.
  a.live += n;
  return true;
}

// Releases the object's texture and its share of its arena. An arena whose last vertices go is
// freed, except the open one, which is rewound to vertex 0 so later meshes reuse it from the
// start.
void Renderer::dropObject(Object& o) {
  if (o.image && o.tex) gpu_tex_free(o.tex);
  o.tex = 0;
  if (o.arena) {
    Arena& a = arenas_[o.arena - 1];
    a.live -= o.count;
    if (a.live == 0 && o.arena != open_) releaseArena(o.arena);
    else if (a.live == 0) a.used = 0;  // the open buffer empties: start it over
  }
  o.arena = 0;
  o.count = 0;
}

// Replaces whatever h held. An unknown kind still leaves an empty object under h, which draws
// nothing. A failed place leaves the object without vertices.
void Renderer::put(std::uint32_t h, std::uint32_t kind, std::uint32_t rgba, std::span<const float> geom,
                   std::span<const float> pts, std::span<const std::uint8_t> ink) {
  auto it = objects_.find(h);
  if (it != objects_.end()) dropObject(it->second);
  Object& o = objects_[h];
  o = {};
  if (kind >= KIND_COUNT) return;
  Mesh mesh;
  meshObject(kind, rgba, geom, pts, ink, mesh);
  o.multiply = multiplies(kind);
  // Translucent meshes overlap themselves (joins, caps, self-crossings): fill each pixel once.
  o.fillOnce = o.multiply || kind == KIND_HIGHLIGHT_OVER || translucent(rgba);
  o.bounds = meshBounds(mesh);
  place(o, mesh);
}

// Adds or replaces an image of pxW × pxH pixels over the box x, y, w, hh, turned by rot about px,
// py. If no texture can be had, the handle is removed entirely, since its old object is already
// dropped.
bool Renderer::putImage(std::uint32_t h, std::uint32_t pxW, std::uint32_t pxH, double x, double y, double w, double hh,
                        double rot, double px, double py) {
  if (pxW == 0 || pxH == 0 || pxW > TEXTURE_MAX || pxH > TEXTURE_MAX) return false;
  for (double v : {x, y, w, hh, rot, px, py})
    if (!std::isfinite(v)) return false;
  auto it = objects_.find(h);
  std::uint32_t keep = 0;
  if (it != objects_.end()) {
    Object& old = it->second;
    // Same size: the texture stays and its rows are replaced.
    if (old.image && old.tex && old.texW == pxW && old.texH == pxH) {
      keep = old.tex;
      // Cleared so that dropObject below doesn't free the texture being kept.
      old.tex = 0;
    }
    dropObject(old);
  }
  Object& o = objects_[h];
  o = {};
  o.image = true;
  o.tex = keep ? keep : gpu_tex_new(pxW, pxH);
  if (!o.tex) {
    objects_.erase(h);
    return false;
  }
  o.texW = pxW;
  o.texH = pxH;
  // Corners run top-left, top-right, bottom-right, bottom-left of the unrotated box and turn about
  // the pivot; e.g. rot = π/2 about (0, 0) takes (w, 0) to (0, w).
  const double cs = std::cos(rot), sn = std::sin(rot);
  const double cx[4] = {x, x + w, x + w, x}, cy[4] = {y, y, y + hh, y + hh};
  for (int k = 0; k < 4; ++k) {
    double dx = cx[k] - px, dy = cy[k] - py;
    o.corners[2 * k] = float(px + dx * cs - dy * sn);
    o.corners[2 * k + 1] = float(py + dx * sn + dy * cs);
  }
  // Bounds enclose the four turned corners, for culling in drawList.
  o.bounds = {o.corners[0], o.corners[1], o.corners[0], o.corners[1]};
  for (int k = 1; k < 4; ++k) {
    o.bounds.x0 = std::min(o.bounds.x0, o.corners[2 * k]), o.bounds.x1 = std::max(o.bounds.x1, o.corners[2 * k]);
    o.bounds.y0 = std::min(o.bounds.y0, o.corners[2 * k + 1]), o.bounds.y1 = std::max(o.bounds.y1, o.corners[2 * k + 1]);
  }
  return true;
}

// Uploads rows from y0 out of tightly packed RGBA bytes, taking only whole rows, capped at the
// rows left in the texture. Colours are premultiplied in place in the caller's buffer with
// rounding: alpha 128 takes red 255 to (255·128 + 127) / 255 = 128.
void Renderer::imageRows(std::uint32_t h, std::uint32_t y0, std::span<std::uint8_t> rgba) {
  auto it = objects_.find(h);
  if (it == objects_.end() || !it->second.image || !it->second.tex) return;
  const Object& o = it->second;
  const std::size_t rowBytes = std::size_t(o.texW) * 4;
  if (y0 >= o.texH) return;
  std::uint32_t rows = std::uint32_t(std::min<std::size_t>(rgba.size() / rowBytes, o.texH - y0));
  if (rows == 0) return;
  std::uint8_t* p = rgba.data();
  for (std::size_t i = 0, n = std::size_t(rows) * rowBytes; i < n; i += 4) {
    unsigned a = p[i + 3];
    if (a == 255) continue;
    p[i] = std::uint8_t((p[i] * a + 127) / 255);
    p[i + 1] = std::uint8_t((p[i + 1] * a + 127) / 255);
    p[i + 2] = std::uint8_t((p[i + 2] * a + 127) / 255);
  }
  gpu_tex_rows(o.tex, y0, rows, p);
}

void Renderer::remove(std::uint32_t h) {
  auto it = objects_.find(h);
  if (it == objects_.end()) return;
  dropObject(it->second);
  objects_.erase(it);
}

// Textures are freed here directly because objects_ is cleared without dropObject; live strokes
// and the order, skip and drag lists go too.
void Renderer::clear() {
  for (auto& [h, o] : objects_)
    if (o.image && o.tex) gpu_tex_free(o.tex);
  objects_.clear();
  for (std::size_t i = 0; i < arenas_.size(); ++i)
    if (arenas_[i].buf) releaseArena(std::uint32_t(i + 1));
  arenas_.clear();
  open_ = 0;
  order_.clear();
  skip_.clear();
  xfHandles_.clear();
  for (auto& [h, l] : live_) dropLive(l);
  live_.clear();
  liveOrder_.clear();
}

void Renderer::setOrder(std::span<const std::uint32_t> handles) { order_.assign(handles.begin(), handles.end()); }

void Renderer::setSkip(std::span<const std::uint32_t> handles) {
  skip_.clear();
  skip_.insert(handles.begin(), handles.end());
}

// Too few or non-finite coefficients turn the drag preview off, since the handle list is cleared
// first.
void Renderer::setXf(std::span<const float> matrix, std::span<const std::uint32_t> handles) {
  xfHandles_.clear();
  if (matrix.size() < 6) return;
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(matrix[k])) return;
  std::copy(matrix.begin(), matrix.begin() + 6, xf_);
  xfHandles_.assign(handles.begin(), handles.end());
}

void Renderer::dropLive(Live& l) {
  if (l.buf) gpu_buf_free(l.buf);
  l.buf = 0;
  l.cap = 0;
}

// Starts a frame of live strokes: each putLive until endLive marks its handle seen and sets the
// drawing order; endLive frees handles not put since.
void Renderer::beginLive() {
  for (auto& [h, l] : live_) l.seen = false;
  liveOrder_.clear();
}

// Uploads the mesh from fromVertex on. Growth reallocates to max(4096, 1.5 n) vertices, e.g. 5,000
// → 7,500, and then uploads everything since the new buffer is empty. A failed allocation leaves
// no buffer, which render skips, and marks the renderer failed.
void Renderer::uploadLive(Live& l, std::uint32_t fromVertex) {
  const auto n = std::uint32_t(l.mesh.size());
  if (n > l.cap) {
    if (l.buf) gpu_buf_free(l.buf);
    l.cap = std::max<std::uint32_t>(4096, n + n / 2);
    l.buf = gpu_buf_new(l.cap * VERTEX_BYTES);
    if (!l.buf) {
      l.cap = 0;
      failed_ = true;
      return;
    }
    fromVertex = 0;
  }
  if (n > fromVertex) gpu_buf_write(l.buf, fromVertex * VERTEX_BYTES, l.mesh.data() + fromVertex, (n - fromVertex) * VERTEX_BYTES);
}

// same holds when only the points can have changed since the last call, so the cached samples may
// be compared.
void Renderer::putLive(std::uint32_t h, std::uint32_t kind, std::uint32_t rgba, double alpha, std::span<const float> geom,
                       std::span<const float> pts, std::span<const std::uint8_t> ink) {
  if (kind >= KIND_COUNT) return;
  Live& l = live_[h];
  if (!l.seen) liveOrder_.push_back(h);
  l.seen = true;
  const double size = geom.size() > G_SIZE && geom[G_SIZE] > 0 ? geom[G_SIZE] : DEFAULT_SIZE;
  const double scale = geom.size() > G_SCALE && geom[G_SCALE] > 0 ? geom[G_SCALE] : 1;
  const bool same = l.kind == kind && l.rgba == rgba && l.size == size && l.scale == scale && !l.mesh.empty();
  l.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1;
  if ((kind == KIND_PEN || kind == KIND_INK) && pts.size() >= 2) {
    // A pen stroke in progress: only the segments from the first changed sample are re-meshed.
    PenSamples s = penSamples(kind, pts, ink, size, scale);
    std::size_t from = same && !l.samples.radii.empty() ? firstChangedSegment(l.samples, s) : 0;
    // keep is the vertex count before segment from. from 0 or beyond the recorded segments means a
    // full re-mesh; otherwise, e.g. first change at segment 7 with segStart[7] = 840, the first
    // 840 vertices stay and only the rest is meshed and uploaded.
    std::uint32_t keep = from == 0 || from >= l.segStart.size() ? 0 : l.segStart[from];
    if (from >= l.segStart.size()) from = 0;
    l.mesh.resize(keep);
    meshPen(s, rgba, scale, l.mesh, &l.segStart, from);
    l.samples = std::move(s);
    lastLiveMeshed_ = std::uint32_t(l.mesh.size() - keep);
    l.kind = kind, l.rgba = rgba, l.size = size, l.scale = scale;
    uploadLive(l, keep);
    return;
  }
  // Other kinds, and pens with fewer than two point floats, are meshed whole; the pen cache is
  // cleared so a later pen starts fresh.
  l.mesh.clear();
  l.samples = {};
  l.segStart.clear();
  meshObject(kind, rgba, geom, pts, ink, l.mesh);
  lastLiveMeshed_ = std::uint32_t(l.mesh.size());
  l.kind = kind, l.rgba = rgba, l.size = size, l.scale = scale;
  uploadLive(l, 0);
}

void Renderer::endLive() {
  for (auto it = live_.begin(); it != live_.end();) {
    if (!it->second.seen) {
      dropLive(it->second);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
}

// Writes six coefficients in the drag matrix's order (xa, xb, xc, xd, xe, xf). With width 800,
// scale × zoom 2 and vx 100, a = 0.005 and e = −1.5, so board x 100 maps to −1 and x 500 to +1.
// Clip y runs upward, hence the negative sy.
void Renderer::viewMatrix(float* u, const float* xf) const {
  // Board units → device px: (p − view corner) × scale × zoom; then px → clip space.
  const double k = scale_ * zoom_;
  const double sx = 2.0 / w_, sy = -2.0 / h_;
  double a = k * sx, d = k * sy, e = -vx_ * k * sx - 1, f = -vy_ * k * sy + 1;
  if (!xf) {
    u[0] = float(a), u[1] = 0, u[2] = 0, u[3] = float(d), u[4] = float(e), u[5] = float(f);
    return;
  }
  // View ∘ drag matrix (x' = xa·x + xc·y + xe, y' = xb·x + xd·y + xf).
  u[0] = float(a * xf[0]);
  u[1] = float(d * xf[1]);
  u[2] = float(a * xf[2]);
  u[3] = float(d * xf[3]);
  // The view has no shear, so composing scales each row of the drag matrix by a or d and adds e, f
  // to the offsets only.
  u[4] = float(a * xf[4] + e);
  u[5] = float(d * xf[5] + f);
}

// Draws handles in order, later on top, and returns the draw count. In the framed page pass,
// skipped handles and objects whose bounds miss the frame are left out; the drag preview passes
// false as its objects are drawn away from their stored bounds. Back-to-back objects in one arena
// merge: 100 vertices at 0 and 50 at 100 make one draw of 150.
std::uint32_t Renderer::drawList(std::span<const std::uint32_t> handles, const float* xf, bool framed) {
  // The visible frame in board units, widened by a pixel for anti-aliased edges.
  const double k = scale_ * zoom_;
  const double fx0 = vx_ - 1 / k, fy0 = vy_ - 1 / k, fx1 = vx_ + (w_ + 1) / k, fy1 = vy_ + (h_ + 1) / k;
  float u[8];
  viewMatrix(u, xf);
  // The last two floats carry an opacity factor and a depth; merged runs use 1 and 0.
  u[6] = 1;
  u[7] = 0;
  std::uint32_t draws = 0;
  std::uint32_t runArena = 0, runFirst = 0, runCount = 0;
  auto flush = [&] {
    if (runCount) {
      gpu_draw(arenas_[runArena - 1].buf, runFirst, runCount, 0, u);
      ++draws;
    }
    runCount = 0;
  };
  for (std::uint32_t h : handles) {
    if (framed && skip_.count(h)) continue;
    auto it = objects_.find(h);
    if (it == objects_.end()) continue;
    const Object& o = it->second;
    if (framed && (o.bounds.x1 < fx0 || o.bounds.x0 > fx1 || o.bounds.y1 < fy0 || o.bounds.y0 > fy1)) continue;
    if (o.image) {
      // Images and fill-once objects end the current run so z order holds.
      flush();
      if (o.tex) {
        gpu_draw_tex(o.tex, o.corners, u);
        ++draws;
      }
      continue;
    }
    if (!o.count) continue;
    if (o.fillOnce) {
      flush();
      float v[8];
      std::copy(u, u + 8, v);
      // Each fill-once draw gets its own depth, stepping nearer by 1 / 2^18 per draw from 0.99,
      // with the serial taken modulo 2^18.
      v[7] = float(0.99 - (fillOnceSerial_++ & ((1u << 18) - 1)) * FILL_ONCE_STEP);
      gpu_draw(arenas_[o.arena - 1].buf, o.first, o.count, gpu::MODE_FILL_ONCE | (o.multiply ? gpu::MODE_MULTIPLY : 0), v);
      ++draws;
      continue;
    }
    if (runCount && runArena == o.arena && runFirst + runCount == o.first) {
      runCount += o.count;
      continue;
    }
    flush();
    runArena = o.arena, runFirst = o.first, runCount = o.count;
  }
  flush();
  return draws;
}

// An empty mesh or failed allocation leaves no dots to draw.
void Renderer::rebuildDots() {
  dotsDirty_ = false;
  dotsRadius_ = dotRadius_ / (scale_ * zoom_);
  Mesh mesh;
  meshDots(dotsRadius_, scale_ * zoom_, grid_, mesh);
  if (dotsBuf_) gpu_buf_free(dotsBuf_);
  dotsBuf_ = mesh.empty() ? 0 : gpu_buf_new(std::uint32_t(mesh.size()) * VERTEX_BYTES);
  dotsCount_ = dotsBuf_ ? std::uint32_t(mesh.size()) : 0;
  if (dotsBuf_) gpu_buf_write(dotsBuf_, 0, mesh.data(), dotsCount_ * VERTEX_BYTES);
}

// Returns false without drawing once the renderer has failed or the frame can't begin. The serial
// restarts here, so fill-once depths differ within a frame.
bool Renderer::render() {
  if (failed_ || !gpu_begin(w_, h_, bg_)) return false;
  fillOnceSerial_ = 0;
  std::uint32_t draws = 0;
  float u[8];
  viewMatrix(u, nullptr);
  u[6] = 1;
  u[7] = 0;
  if (gridOn_) {
    if (dotsDirty_) rebuildDots();
    if (dotsCount_) {
      gpu_draw(dotsBuf_, 0, dotsCount_, 0, u);
      ++draws;
    }
  }
  draws += drawList(order_, nullptr, true);
  // The live layer: ghosts and the own stroke, each at its opacity, over the page.
  for (std::uint32_t h : liveOrder_) {
    const Live& l = live_[h];
    if (!l.buf || l.mesh.empty()) continue;
    float v[8];
    std::copy(u, u + 8, v);
    v[6] = float(l.alpha);
    // Live meshes go out whole, one call each; a layer opacity under 1 also makes a draw
    // fill-once, since overlapping parts of the mesh would otherwise blend twice.
    bool once = multiplies(l.kind) || l.kind == KIND_HIGHLIGHT_OVER || l.alpha < 1 || translucent(l.rgba);
    v[7] = float(0.99 - (fillOnceSerial_++ & ((1u << 18) - 1)) * FILL_ONCE_STEP);
    gpu_draw(l.buf, 0, std::uint32_t(l.mesh.size()),
             (once ? gpu::MODE_FILL_ONCE : 0) | (multiplies(l.kind) ? gpu::MODE_MULTIPLY : 0), v);
    ++draws;
  }
  // The drag preview: the dragged objects under the drag matrix, in the order given.
  if (!xfHandles_.empty()) draws += drawList(xfHandles_, xf_, false);
  gpu_end();
  lastDraws_ = draws;
  return true;
}

bool Renderer::healthy() const { return !failed_ && gpu_ok() != 0; }

// Returns whether it repacked. Images, fill-once and empty objects reset the chain, since they
// draw alone anyway.
bool Renderer::compactIdle() {
  // Breaks between neighbours in z order that could share a draw, and vertices in holes.
  std::uint64_t used = 0, live = 0;
  for (const Arena& a : arenas_) used += a.used, live += a.live;
  std::uint32_t breaks = 0;
  const Object* prev = nullptr;
  for (std::uint32_t h : order_) {
    auto it = objects_.find(h);
    if (it == objects_.end()) continue;
    const Object& o = it->second;
    if (o.image || o.fillOnce || !o.count) {
      prev = nullptr;
      continue;
    }
    if (prev && !(prev->arena == o.arena && prev->first + prev->count == o.first)) ++breaks;
    prev = &o;
  }
  // Repacks only if breaks exceed the least arena count plus 4, or holes exceed a quarter of the
  // used vertices: used 200,000 with live 140,000 gives 60,000 × 4 > 200,000.
  const std::uint64_t minArenas = (live + ARENA_VERTS - 1) / ARENA_VERTS;
  if (breaks <= minArenas + 4 && (used - live) * 4 <= used) return false;
  // Copy every mesh into fresh buffers: ordered objects bottom to top, then the unordered.
  std::vector<Arena> old = std::move(arenas_);
  arenas_.clear();
  open_ = 0;
  std::vector<std::uint32_t> sequence;
  sequence.reserve(objects_.size());
  std::unordered_set<std::uint32_t> placed;
  // Each handle once, even if order_ repeats it; packing in z order makes page neighbours
  // contiguous so drawList can merge them.
  for (std::uint32_t h : order_)
    if (objects_.count(h) && placed.insert(h).second) sequence.push_back(h);
  for (auto& [h, o] : objects_)
    if (!placed.count(h)) sequence.push_back(h);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    Object& o = objects_[sequence[i]];
    if (o.image || !o.count) continue;
    std::uint32_t at = open_;
    if (!at || arenas_[at - 1].cap - arenas_[at - 1].used < o.count) {
      at = newArena(o.count);
      if (!at) {
        // Out of GPU memory: unhealthy from here on; the meshes not moved yet are gone.
        for (std::size_t j = i; j < sequence.size(); ++j) {
          Object& rest = objects_[sequence[j]];
          if (!rest.image) rest.arena = 0, rest.count = 0;
        }
        break;
      }
      if (o.count <= ARENA_VERTS) open_ = at;
    }
    Arena& a = arenas_[at - 1];
    // Copied buffer to buffer from the old arena, which stays allocated until every mesh has
    // moved.
    gpu_buf_copy(old[o.arena - 1].buf, o.first * VERTEX_BYTES, a.buf, a.used * VERTEX_BYTES, o.count * VERTEX_BYTES);
    o.arena = at;
    o.first = a.used;
    a.used += o.count;
    a.live += o.count;
  }
  for (Arena& a : old)
    if (a.buf) gpu_buf_free(a.buf);
  return true;
}

}  // namespace norvanta::render
