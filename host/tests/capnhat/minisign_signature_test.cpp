// Signatures made by Debian's minisign tool over a small package, checked by the updater.
#include "capnhat/rules/minisign_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace norvanta::host::capnhat;

namespace {

// Reads a whole fixture from UPDATE_FIXTURES as raw bytes. A missing file records a failure and
// yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(UPDATE_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Encodes with libsodium's original variant. The encoded length includes the NUL that
// sodium_bin2base64 writes, so the last character is dropped.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Keys are passed as base64 of the whole key file. A parse failure is recorded, and std::get then
// throws std::bad_variant_access.
MinisignPublicKey key(const std::string& file) {
  const auto parsed = parseMinisignPublicKey(base64(fixture(file)));
  EXPECT_TRUE(std::holds_alternative<MinisignPublicKey>(parsed));
  return std::get<MinisignPublicKey>(parsed);
}

// Folds each outcome into one string, "ok: " plus the success text or "refused: " plus the failure
// text, so each case compares a single value.
std::string verdict(const std::string& package, const std::string& signature, const std::string& keyFile) {
  const std::string data = fixture(package);
  const auto result = verifyMinisign(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                                     base64(fixture(signature)), key(keyFile));
  if (const auto* failure = std::get_if<SignatureFailure>(&result)) return "refused: " + failure->text;
  return "ok: " + std::get<std::string>(result);
}

}  // namespace

TEST(MinisignSignature, AcceptsOnlyTheUntouchedPackageUnderItsKey) {
  struct Case {
    const char* package;
    const char* signature;
    const char* key;
    const char* expected;
  };
  // The standard and legacy signatures both accept the untouched package. A tampered package is
  // refused under either. A signature from another key, or a check against another key, gets the
  // key refusal, and an edited trusted comment gets its own refusal.
  const Case cases[] = {
      {"package-1.1.0.tar.gz", "package-1.1.0.tar.gz.minisig", "release.pub", "ok: norvanta 1.1.0"},
      {"package-1.1.0.tar.gz", "package-1.1.0.tar.gz.legacy.minisig", "release.pub", "ok: norvanta 1.1.0 legacy"},
      {"package-1.1.0-tampered.tar.gz", "package-1.1.0.tar.gz.minisig", "release.pub",
       "refused: the signature does not match the package"},
      {"package-1.1.0-tampered.tar.gz", "package-1.1.0.tar.gz.legacy.minisig", "release.pub",
       "refused: the signature does not match the package"},
      {"package-1.1.0.tar.gz", "package-1.1.0.tar.gz.other-key.minisig", "release.pub",
       "refused: the signature was made with another key"},
      {"package-1.1.0.tar.gz", "package-1.1.0.tar.gz.minisig", "other.pub", "refused: the signature was made with another key"},
      {"package-1.1.0.tar.gz", "package-1.1.0.tar.gz.edited-comment.minisig", "release.pub",
       "refused: the trusted comment signature does not match"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(c.package, c.signature, c.key), c.expected) << c.package << " / " << c.signature << " / " << c.key;
  }
}

TEST(MinisignSignature, RefusesMalformedSignatureTexts) {
  const std::string data = fixture("package-1.1.0.tar.gz");
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  const std::string good = fixture("package-1.1.0.tar.gz.minisig");
  // Covers text that is not base64, a lone untrusted comment line, a signature cut just before its
  // trusted comment, and an empty text.
  for (const std::string& signature : {std::string("not base64!"), base64("untrusted comment: x\n"),
                                       base64(good.substr(0, good.rfind("trusted comment:"))), std::string()}) {
    EXPECT_TRUE(std::holds_alternative<SignatureFailure>(verifyMinisign(bytes, signature, key("release.pub")))) << signature;
  }
}

TEST(MinisignSignature, ReadsTheKeyAsFileTextOrKeyLine) {
  const std::string file = fixture("release.pub");
  // Takes the 56 characters after the first newline, the file's second line. Parsing that bare
  // line must give the same key bytes as the whole file.
  const std::string keyLine = file.substr(file.find('\n') + 1, 56);
  const auto fromLine = parseMinisignPublicKey(keyLine);
  ASSERT_TRUE(std::holds_alternative<MinisignPublicKey>(fromLine));
  EXPECT_EQ(std::get<MinisignPublicKey>(fromLine).key, key("release.pub").key);
  // Pins the encoded length of the key fixture at 152 characters.
  EXPECT_EQ(base64(file).size(), 152u);
  // Covers an empty text, text that is not base64, a file with only the comment line, and a
  // payload too short to hold a key.
  for (const std::string& bad : {std::string(""), std::string("%%%"), base64("untrusted comment: only\n"), base64("Ed")}) {
    EXPECT_TRUE(std::holds_alternative<SignatureFailure>(parseMinisignPublicKey(bad))) << bad;
  }
}
