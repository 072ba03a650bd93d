/*
 * Decodes minisign key and signature text with libsodium and checks Ed25519 signatures. Both
 * public functions first start libsodium, trim whitespace, Base64-decode the configured text and
 * split the decoded bytes into lines with linesOf. parseMinisignPublicKey yields the key id and
 * key that verifyMinisign needs. The key id must match the signature's. The package signature is
 * then checked over the data or over its BLAKE2b hash. Finally the trusted comment is checked
 * under a second signature.
 */
#include "capnhat/rules/minisign_signature.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace norvanta::host::capnhat {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Decodes standard Base64 and skips spaces, tabs and line breaks. The output buffer is sized to
// the input, which is enough, and is then shrunk to the decoded length.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::variant<MinisignPublicKey, SignatureFailure> parseMinisignPublicKey(std::string_view configured) {
  if (sodium_init() < 0) return SignatureFailure{"the cryptography library could not start"};
  const auto decoded = base64(trimmed(configured));
  if (!decoded) return SignatureFailure{"the public key is not Base64"};
  // Views the decoded bytes as text to look for the key file's untrusted comment line.
  std::string_view keyLine(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  std::optional<std::vector<std::uint8_t>> raw;
  if (startsWith(keyLine, kUntrusted)) {
    const auto lines = linesOf(keyLine);
    if (lines.size() < 2) return SignatureFailure{"the public key file has no key line"};
    raw = base64(trimmed(lines[1]));
  } else {
    raw = decoded;  // the key line itself was configured
  }
  // A minisign key line decodes to 42 bytes: "Ed", an 8-byte key id and a 32-byte Ed25519 key,
  // which are copied out below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return SignatureFailure{"the public key is not a minisign Ed25519 key"};
  }
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.keyId.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::variant<std::string, SignatureFailure> verifyMinisign(std::span<const std::uint8_t> data,
                                                           std::string_view signatureBase64,
                                                           const MinisignPublicKey& key) {
  if (sodium_init() < 0) return SignatureFailure{"the cryptography library could not start"};
  const auto decoded = base64(trimmed(signatureBase64));
  if (!decoded) return SignatureFailure{"the signature is not Base64"};
  const std::string_view file(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  const auto lines = linesOf(file);
  if (lines.size() < 4 || !startsWith(lines[0], kUntrusted) || !startsWith(lines[2], kTrusted)) {
    return SignatureFailure{"the signature file is malformed"};
  }
  const auto signature = base64(trimmed(lines[1]));
  // The 74 bytes are a 2-byte algorithm tag, the 8-byte key id and the 64-byte signature that sig
  // points to.
  if (!signature || signature->size() != 74) return SignatureFailure{"the signature line is malformed"};
  const auto global = base64(trimmed(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return SignatureFailure{"the trusted comment signature is malformed"};

  const std::uint8_t first = (*signature)[0];
  const std::uint8_t second = (*signature)[1];
  const bool legacy = first == 'E' && second == 'd';
  const bool prehashed = first == 'E' && second == 'D';
  if (!legacy && !prehashed) return SignatureFailure{"the signature algorithm is not supported"};
  // Compares the key id at offset 2 with the configured key's id before any signature check.
  if (!std::equal(key.keyId.begin(), key.keyId.end(), signature->begin() + 2)) {
    return SignatureFailure{"the signature was made with another key"};
  }
  const std::uint8_t* sig = signature->data() + 10;

  int verified;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // For the "ED" form the package is hashed to a 64-byte BLAKE2b digest, and that digest is what
    // was signed.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return SignatureFailure{"the signature does not match the package"};

  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64-byte package signature followed by the trusted comment
  // text, so the comment cannot be replaced without the key.
  std::vector<std::uint8_t> signedComment(sig, sig + crypto_sign_BYTES);
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signedComment.data(), signedComment.size(), key.key.data()) != 0) {
    return SignatureFailure{"the trusted comment signature does not match"};
  }
  return std::string(comment);
}

}  // namespace norvanta::host::capnhat
