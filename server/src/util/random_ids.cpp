/*
 * Makes identifiers and secrets with libsodium's random generator and hashes text with its
 * SHA-256. Each public function first calls ensureSodium, so the library is initialized before
 * use; the hex helper renders bytes for the hash, both UUID forms and request ids.
 */
#include "util/random_ids.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace norvanta::server {

namespace {
// sodium_init takes a lock on every call: it is asked once.
void ensureSodium() {
  // A function-local static is initialized once even across threads; if that one attempt failed,
  // every later call throws.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium unavailable");
}

std::string hex(const unsigned char* data, size_t size) {
  // sodium_bin2hex writes a terminating NUL, so room for one extra byte is made and it is popped
  // afterwards.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}
}  // namespace

std::string newSecretToken() {
  ensureSodium();
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts a terminating NUL; cutting at the first NUL leaves the 43 Base64
  // characters that 32 bytes encode to.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string sha256Hex(std::string_view data) {
  ensureSodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hex(digest.data(), digest.size());
}

std::string newUuidV7(Millis at) {
  ensureSodium();
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  const auto ms = static_cast<uint64_t>(at);
  // Bytes 0 to 5 take the low 48 bits of the milliseconds, most significant first, so ids for
  // later times compare greater as text.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0F));
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  const std::string h = hex(b.data(), b.size());
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string stableUuid(std::string_view name) {
  ensureSodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(name.data()), name.size());
  std::array<unsigned char, 16> b{};
  // The first 16 digest bytes, with version and variant bits overwritten, so one name always gives
  // one id.
  std::copy_n(digest.begin(), b.size(), b.begin());
  b[6] = static_cast<unsigned char>(0x80 | (b[6] & 0x0F));
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  const std::string h = hex(b.data(), b.size());
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string newRequestId() {
  ensureSodium();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return "s-" + hex(bytes.data(), bytes.size());
}

}  // namespace norvanta::server
