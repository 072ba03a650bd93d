/*
 * Implements the Reader and Writer of the call encoding. Every Reader read goes through take,
 * which fails the reader for good once a read would pass the end. Counted reads go through count
 * first, which checks that the elements fit before anything is allocated. Failed reads yield zero,
 * an empty string or an empty vector. The Writer appends each value's in-memory bytes, with a u32
 * length before strings, byte blocks and arrays.
 */
#include "board_core/wire.h"

// Scalars are copied byte for byte, so the wire bytes match only on a little-endian build.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the board core's wire is little-endian");

namespace norvanta::board_core {

const std::uint8_t* Reader::take(std::size_t n) {
  if (!ok_ || n > left_) {
    // Zeroing left_ makes atEnd() true and guarantees that every later take fails as well.
    ok_ = false;
    left_ = 0;
    return nullptr;
  }
  const auto* at = p_;
  p_ += n;
  left_ -= n;
  return at;
}

std::uint32_t Reader::count(std::size_t elem) {
  std::uint32_t n = u32();
  if (!ok_) return 0;
  // A count whose elements cannot fit in the bytes left is malformed: refuse it before allocating.
  if (elem != 0 && static_cast<std::uint64_t>(n) * elem > left_) {
    ok_ = false;
    left_ = 0;
    return 0;
  }
  return n;
}

std::uint8_t Reader::u8() {
  const auto* b = take(1);
  return b ? *b : 0;
}

bool Reader::boolean() { return u8() != 0; }

// Each scalar is read with memcpy rather than a pointer cast, so the read position need not be
// aligned. A failed take leaves the value at zero.
#define NORVANTA_READ_SCALAR(T, name)     \
  T Reader::name() {                       \
    T v{};                                 \
    if (const auto* b = take(sizeof(T))) { \
      std::memcpy(&v, b, sizeof(T));       \
    }                                      \
    return v;                              \
  }
NORVANTA_READ_SCALAR(std::uint32_t, u32)
NORVANTA_READ_SCALAR(std::int32_t, i32)
NORVANTA_READ_SCALAR(float, f32)
NORVANTA_READ_SCALAR(double, f64)
#undef NORVANTA_READ_SCALAR

std::string Reader::str() {
  // If n exceeds the bytes left, count(1) has already failed the reader, so take(n) returns null
  // and the result is empty.
  std::uint32_t n = count(1);
  const auto* b = take(n);
  return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
}

std::vector<std::uint8_t> Reader::bytes() {
  std::uint32_t n = count(1);
  const auto* b = take(n);
  return b ? std::vector<std::uint8_t>(b, b + n) : std::vector<std::uint8_t>();
}

template <typename T>
static std::vector<T> readArray(Reader& r, std::uint32_t n, const std::uint8_t* b) {
  std::vector<T> out;
  // A null block means count or take failed and the reader is already marked failed.
  if (!b) return out;
  out.resize(n);
  if (n) std::memcpy(out.data(), b, static_cast<std::size_t>(n) * sizeof(T));
  return out;
}

std::vector<float> Reader::f32Array() {
  std::uint32_t n = count(4);
  return readArray<float>(*this, n, take(static_cast<std::size_t>(n) * 4));
}
std::vector<double> Reader::f64Array() {
  std::uint32_t n = count(8);
  return readArray<double>(*this, n, take(static_cast<std::size_t>(n) * 8));
}
std::vector<std::int32_t> Reader::i32Array() {
  std::uint32_t n = count(4);
  return readArray<std::int32_t>(*this, n, take(static_cast<std::size_t>(n) * 4));
}
std::vector<std::uint32_t> Reader::u32Array() {
  std::uint32_t n = count(4);
  return readArray<std::uint32_t>(*this, n, take(static_cast<std::size_t>(n) * 4));
}
std::vector<std::string> Reader::strArray() {
  // Every string takes at least its 4-byte length.
  std::uint32_t n = count(4);
  std::vector<std::string> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n && ok_; ++i) out.push_back(str());
  // A failure partway through drops the strings read so far, so the result is all or nothing.
  if (!ok_) out.clear();
  return out;
}

void Writer::str(std::string_view s) {
  u32(static_cast<std::uint32_t>(s.size()));
  buf_.insert(buf_.end(), s.begin(), s.end());
}
void Writer::bytes(std::span<const std::uint8_t> b) {
  u32(static_cast<std::uint32_t>(b.size()));
  buf_.insert(buf_.end(), b.begin(), b.end());
}
void Writer::f32Array(std::span<const float> a) {
  u32(static_cast<std::uint32_t>(a.size()));
  put(a.data(), a.size_bytes());
}
void Writer::f64Array(std::span<const double> a) {
  u32(static_cast<std::uint32_t>(a.size()));
  put(a.data(), a.size_bytes());
}
void Writer::i32Array(std::span<const std::int32_t> a) {
  u32(static_cast<std::uint32_t>(a.size()));
  put(a.data(), a.size_bytes());
}
void Writer::u32Array(std::span<const std::uint32_t> a) {
  u32(static_cast<std::uint32_t>(a.size()));
  put(a.data(), a.size_bytes());
}
void Writer::strArray(std::span<const std::string> a) {
  u32(static_cast<std::uint32_t>(a.size()));
  // Each element carries its own u32 length, matching the loop of str() calls in Reader::strArray.
  for (const auto& s : a) str(s);
}

}  // namespace norvanta::board_core
