#pragma once
// minisign signatures over update packages: the legacy form ("Ed", Ed25519 over the file) and the
// prehashed form ("ED", Ed25519 over the file's BLAKE2b-512), both with the trusted-comment check.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace norvanta::host::capnhat {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct SignatureFailure {
  std::string text;
};

// The configured key: the Base64 text of the two-line public key file, or the key line alone.
std::variant<MinisignPublicKey, SignatureFailure> parseMinisignPublicKey(std::string_view configured);

// Checks `data` against `signatureBase64` (the Base64 text of the signature file); answers the
// trusted comment when every check passes.
std::variant<std::string, SignatureFailure> verifyMinisign(std::span<const std::uint8_t> data,
                                                           std::string_view signatureBase64,
                                                           const MinisignPublicKey& key);

}  // namespace norvanta::host::capnhat
