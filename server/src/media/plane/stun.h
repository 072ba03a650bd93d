#pragma once
// STUN messages as ICE-lite needs them: parse a binding request, check its MESSAGE-INTEGRITY
// (short-term credential: the key is the local ICE password) and FINGERPRINT, and write the
// success response with XOR-MAPPED-ADDRESS. Parsing never trusts a length it has not checked.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::server::media {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

namespace stun {
constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kBindingIndication = 0x0011;
constexpr std::uint16_t kUsername = 0x0006;
constexpr std::uint16_t kMessageIntegrity = 0x0008;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint16_t kPriority = 0x0024;
constexpr std::uint16_t kUseCandidate = 0x0025;
constexpr std::uint16_t kSoftware = 0x8022;
constexpr std::uint16_t kFingerprint = 0x8028;
constexpr std::uint16_t kIceControlled = 0x8029;
constexpr std::uint16_t kIceControlling = 0x802A;
}  // namespace stun

using TransactionId = std::array<std::uint8_t, 12>;

struct StunAttribute {
  std::uint16_t type = 0;
  std::size_t offset = 0;  // of the value, from the message start
  std::uint16_t length = 0;
};

struct StunMessage {
  std::uint16_t type = 0;
  TransactionId transaction{};
  std::vector<StunAttribute> attributes;
  std::optional<std::size_t> integrityAt;    // offset of the MESSAGE-INTEGRITY attribute header
  std::optional<std::size_t> fingerprintAt;  // offset of the FINGERPRINT attribute header

  const StunAttribute* find(std::uint16_t type) const;
};

// True when the first bytes look like STUN (first two bits zero, magic cookie).
bool looksLikeStun(ByteView packet);
// The message's structure, with its FINGERPRINT checked when present. Nothing for anything
// malformed: short, bad lengths, attributes after FINGERPRINT, a wrong fingerprint.
std::optional<StunMessage> parseStun(ByteView packet);
// MESSAGE-INTEGRITY against `key` (constant-time compare). False when absent.
bool checkIntegrity(ByteView packet, const StunMessage& message, std::string_view key);
std::string attributeText(ByteView packet, const StunAttribute& attribute);
std::uint32_t crc32(ByteView data);

struct SocketAddress {
  std::array<std::uint8_t, 16> ip{};  // IPv4 in the first 4 bytes
  bool v6 = false;
  std::uint16_t port = 0;
};

// Writes one STUN message attribute by attribute; `finish` appends MESSAGE-INTEGRITY (when a key
// is given) and FINGERPRINT and fixes the length.
class StunWriter {
 public:
  StunWriter(std::uint16_t type, const TransactionId& transaction, std::uint8_t padding = 0);
  void add(std::uint16_t type, ByteView value);
  void addText(std::uint16_t type, std::string_view text);
  void addXorMappedAddress(const SocketAddress& address);
  Bytes finish(std::optional<std::string_view> integrityKey, bool fingerprint = true);

 private:
  void setLength(std::size_t bodyLength);
  Bytes out_;
  std::uint8_t padding_;
};

SocketAddress decodeXorMappedAddress(ByteView packet, const StunMessage& message, const StunAttribute& attribute);

}  // namespace norvanta::server::media
