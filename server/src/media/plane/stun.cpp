// STUN parsing and writing for ICE-lite (binding requests in, binding responses out).
#include "media/plane/stun.h"

#include "media/plane/wire_bytes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace norvanta::server::media {

namespace {
using wire::get16;
using wire::get32;
using wire::put16;
using wire::put32;

constexpr std::uint32_t kFingerprintXor = 0x5354554e;

std::array<std::uint8_t, 20> hmacSha1(std::string_view key, ByteView a, ByteView b = {}) {
  std::array<std::uint8_t, 20> mac{};
  // Two parts: the message with its length patched is fed as header + body.
  EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(m);
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  std::size_t outLen = 0;
  if (EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1) {
    EVP_MAC_update(ctx, a.data(), a.size());
    if (!b.empty()) EVP_MAC_update(ctx, b.data(), b.size());
    EVP_MAC_final(ctx, mac.data(), &outLen, mac.size());
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(m);
  return mac;
}

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kCrcTable = makeCrcTable();
}  // namespace

std::uint32_t crc32(ByteView data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (auto byte : data) c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

const StunAttribute* StunMessage::find(std::uint16_t t) const {
  for (const auto& a : attributes)
    if (a.type == t) return &a;
  return nullptr;
}

bool looksLikeStun(ByteView p) {
  return p.size() >= 20 && (p[0] & 0xC0) == 0 && get32(p, 4) == stun::kMagicCookie;
}

std::optional<StunMessage> parseStun(ByteView p) {
  if (!looksLikeStun(p)) return std::nullopt;
  const std::size_t length = get16(p, 2);
  if (length % 4 != 0 || 20 + length != p.size()) return std::nullopt;
  StunMessage m;
  m.type = get16(p, 0);
  std::copy(p.begin() + 8, p.begin() + 20, m.transaction.begin());
  std::size_t at = 20;
  while (at < p.size()) {
    if (p.size() - at < 4) return std::nullopt;
    const std::uint16_t type = get16(p, at);
    const std::uint16_t len = get16(p, at + 2);
    const std::size_t padded = (static_cast<std::size_t>(len) + 3) & ~std::size_t{3};
    if (p.size() - at - 4 < padded) return std::nullopt;
    if (m.fingerprintAt) return std::nullopt;  // nothing may follow FINGERPRINT
    if (m.integrityAt && type != stun::kFingerprint) return std::nullopt;
    if (type == stun::kMessageIntegrity) {
      if (len != 20) return std::nullopt;
      m.integrityAt = at;
    } else if (type == stun::kFingerprint) {
      if (len != 4) return std::nullopt;
      m.fingerprintAt = at;
    }
    m.attributes.push_back({type, at + 4, len});
    at += 4 + padded;
  }
  if (m.fingerprintAt) {
    const std::size_t fp = *m.fingerprintAt;
    // The CRC covers the message up to the attribute, with the length as it stands (FINGERPRINT
    // is the last attribute, so the header's length already includes it).
    if ((crc32(p.first(fp)) ^ kFingerprintXor) != get32(p, fp + 4)) return std::nullopt;
  }
  return m;
}

bool checkIntegrity(ByteView p, const StunMessage& m, std::string_view key) {
  if (!m.integrityAt) return false;
  const std::size_t mi = *m.integrityAt;
  // The length field counts up to and including MESSAGE-INTEGRITY, not a FINGERPRINT after it.
  std::array<std::uint8_t, 20> header{};
  std::copy(p.begin(), p.begin() + 20, header.begin());
  const auto adjusted = static_cast<std::uint16_t>(mi + 24 - 20);
  header[2] = static_cast<std::uint8_t>(adjusted >> 8);
  header[3] = static_cast<std::uint8_t>(adjusted);
  const auto mac = hmacSha1(key, header, p.subspan(20, mi - 20));
  return CRYPTO_memcmp(mac.data(), p.data() + mi + 4, 20) == 0;
}

std::string attributeText(ByteView p, const StunAttribute& a) {
  return std::string(reinterpret_cast<const char*>(p.data() + a.offset), a.length);
}

SocketAddress decodeXorMappedAddress(ByteView p, const StunMessage& m, const StunAttribute& a) {
  SocketAddress s;
  if (a.length < 8) return s;
  const std::size_t v = a.offset;
  s.v6 = p[v + 1] == 0x02;
  s.port = get16(p, v + 2) ^ static_cast<std::uint16_t>(stun::kMagicCookie >> 16);
  std::array<std::uint8_t, 16> mask{};
  mask[0] = 0x21; mask[1] = 0x12; mask[2] = 0xA4; mask[3] = 0x42;
  std::copy(m.transaction.begin(), m.transaction.end(), mask.begin() + 4);
  const std::size_t n = s.v6 ? 16 : 4;
  if (a.length < 4 + n) return s;
  for (std::size_t i = 0; i < n; ++i) s.ip[i] = p[v + 4 + i] ^ mask[i];
  return s;
}

StunWriter::StunWriter(std::uint16_t type, const TransactionId& transaction, std::uint8_t padding) : padding_(padding) {
  put16(out_, type);
  put16(out_, 0);
  put32(out_, stun::kMagicCookie);
  out_.insert(out_.end(), transaction.begin(), transaction.end());
}

void StunWriter::add(std::uint16_t type, ByteView value) {
  put16(out_, type);
  put16(out_, static_cast<std::uint16_t>(value.size()));
  out_.insert(out_.end(), value.begin(), value.end());
  while (out_.size() % 4 != 0) out_.push_back(padding_);
  setLength(out_.size() - 20);
}

void StunWriter::addText(std::uint16_t type, std::string_view text) {
  add(type, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void StunWriter::addXorMappedAddress(const SocketAddress& a) {
  Bytes v;
  v.push_back(0);
  v.push_back(a.v6 ? 0x02 : 0x01);
  put16(v, a.port ^ static_cast<std::uint16_t>(stun::kMagicCookie >> 16));
  std::array<std::uint8_t, 16> mask{};
  mask[0] = 0x21; mask[1] = 0x12; mask[2] = 0xA4; mask[3] = 0x42;
  std::copy(out_.begin() + 8, out_.begin() + 20, mask.begin() + 4);
  for (std::size_t i = 0; i < (a.v6 ? 16u : 4u); ++i) v.push_back(a.ip[i] ^ mask[i]);
  add(stun::kXorMappedAddress, v);
}

void StunWriter::setLength(std::size_t body) { wire::set16(out_.data() + 2, static_cast<std::uint16_t>(body)); }

Bytes StunWriter::finish(std::optional<std::string_view> key, bool fingerprint) {
  if (key) {
    setLength(out_.size() - 20 + 24);
    const auto mac = hmacSha1(*key, out_);
    add(stun::kMessageIntegrity, mac);
  }
  if (fingerprint) {
    setLength(out_.size() - 20 + 8);
    Bytes v;
    put32(v, crc32(out_) ^ kFingerprintXor);
    add(stun::kFingerprint, v);
  }
  return std::move(out_);
}

}  // namespace norvanta::server::media
