// The geometry hash of a fixed set of sample strokes: the pen's ink, piece ink, shape and the
// first model's outline of each, hashed with 64-bit FNV-1a. Equal hashes in the native build and
// in every engine running the module show that the module computes what its source says.
#include <cstring>
#include <string>
#include <vector>

#include "board_core/core.h"
#include "board_core/fnv.h"
#include "geom/det_math.h"
#include "geom/pen_ink.h"
#include "geom/pen_outline.h"
#include "geom/pen_shape.h"

namespace norvanta::board_core {

namespace {

struct Fnv {
  std::uint64_t h = FNV_OFFSET;
  void bytes(const void* p, std::size_t n) { h = fnv1a(p, n, h); }
  template <typename T>
  void all(const std::vector<T>& v) {
    std::uint32_t n = static_cast<std::uint32_t>(v.size());
    bytes(&n, 4);
    if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
  }
};

struct Sample {
  std::vector<float> points;
  std::vector<double> times;
};

// A handwriting-like loop, a V with a sharp apex, a fast flick and a slow straight line.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  {
    Sample s;
    for (int i = 0; i < 160; ++i) {
      double a = i * 0.09;
      s.points.push_back(static_cast<float>(400 + 30 * a + 40 * geom::det::cos(a * 2.1)));
      s.points.push_back(static_cast<float>(300 + 35 * geom::det::sin(a * 2.1)));
      s.times.push_back(i * 7.0);
    }
    out.push_back(std::move(s));
  }
  {
    Sample s;
    for (int i = 0; i <= 20; ++i) {
      s.points.push_back(static_cast<float>(100 + 5 * i));
      s.points.push_back(static_cast<float>(100 + 5 * (i <= 10 ? i : 20 - i)));
      s.times.push_back(i * 10.0);
    }
    out.push_back(std::move(s));
  }
  {
    Sample s;
    for (int i = 0; i < 40; ++i) {
      s.points.push_back(static_cast<float>(800 + i * i * 0.6));
      s.points.push_back(static_cast<float>(600 - i * 1.5));
      s.times.push_back(i * 4.0);
    }
    out.push_back(std::move(s));
  }
  {
    Sample s;
    for (int i = 0; i < 30; ++i) {
      s.points.push_back(static_cast<float>(50 + i * 2));
      s.points.push_back(50.0f);
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::string sampleHash() {
  Fnv h;
  for (const auto& s : samples()) {
    auto ink = geom::penInk(s.points, s.times, true);
    h.all(ink);
    std::vector<float> piece(s.points.begin() + s.points.size() / 4 * 2, s.points.end());
    h.all(geom::inkForPiece(s.points, ink, piece));
    auto shape = geom::penShape(s.points, ink);
    h.all(shape.points);
    h.all(shape.body);
    h.all(shape.taper);
    h.all(shape.alpha);
    h.bytes(&shape.tail, 4);
    h.all(shape.src);
    h.bytes(&shape.settled, 8);
    h.all(shape.stops);
    h.all(geom::penOutlinePolygon(s.points, 4));
  }
  // Written by hand: stdio would make the module import WASI.
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i) {
    hex[i] = "0123456789abcdef"[h.h & 0xF];
    h.h >>= 4;
  }
  return hex;
}

}  // namespace norvanta::board_core
