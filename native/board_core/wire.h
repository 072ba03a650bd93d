// The board core's call encoding: little-endian scalars, u32-length strings and byte blocks,
// u32-counted arrays. The Reader never reads past its buffer: every read checks the bytes left and
// a failed read latches `ok() == false`, so an operation decodes its whole layout and checks once.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::board_core {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(data ? size : 0) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return left_ == 0; }

  std::uint8_t u8();
  bool boolean();
  std::uint32_t u32();
  std::int32_t i32();
  float f32();
  double f64();
  std::string str();
  std::vector<std::uint8_t> bytes();
  std::vector<float> f32Array();
  std::vector<double> f64Array();
  std::vector<std::int32_t> i32Array();
  std::vector<std::uint32_t> u32Array();
  std::vector<std::string> strArray();

 private:
  // Reserves n bytes, or fails the reader and returns null.
  const std::uint8_t* take(std::size_t n);
  // A count of elements of `elem` bytes each that must fit in what is left.
  std::uint32_t count(std::size_t elem);

  const std::uint8_t* p_;
  std::size_t left_;
  bool ok_ = true;
};

class Writer {
 public:
  Writer() { buf_.reserve(256); }

  void u8(std::uint8_t v) { buf_.push_back(v); }
  void boolean(bool v) { buf_.push_back(v ? 1 : 0); }
  void u32(std::uint32_t v) { put(&v, 4); }
  void i32(std::int32_t v) { put(&v, 4); }
  void f32(float v) { put(&v, 4); }
  void f64(double v) { put(&v, 8); }
  void str(std::string_view s);
  void bytes(std::span<const std::uint8_t> b);
  void f32Array(std::span<const float> a);
  void f64Array(std::span<const double> a);
  void i32Array(std::span<const std::int32_t> a);
  void u32Array(std::span<const std::uint32_t> a);
  void strArray(std::span<const std::string> a);

  std::vector<std::uint8_t>& buffer() { return buf_; }
  void clear() { buf_.clear(); }

 private:
  // Scalars are stored little-endian; both targets (wasm32 and the native x86-64/arm64 builds)
  // are little-endian, so the in-memory bytes are the wire bytes.
  void put(const void* v, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(v);
    buf_.insert(buf_.end(), b, b + n);
  }

  std::vector<std::uint8_t> buf_;
};

}  // namespace norvanta::board_core
